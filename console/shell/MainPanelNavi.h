#pragma once
// CMainPanelNavi: the navigation pane. A two-level tree of the box list (root "设备列表",
// one leaf per device, at most the leaf limit plus one), its filter, the leaf context menus
// and the commands they run. A plain widget that the main frame puts in a QDockWidget
// ("导航窗口"); a message target for WM_BOX_DATA and WM_BOX_WINDOW, whose id it keeps in
// App().m_hNaviWnd while it lives.
//
// Items never hold pointers to gateways: a leaf carries its gateway's BoxId, and
// CXBox::m_hTreeItem holds a key the pane maps to the leaf, so a removed gateway or a
// refilled tree leaves nothing dangling.
#include "common/sys/MsgTarget.h"
#include "console/model/NaviFilter.h"

#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

class QDialog;
class QMenu;
class QTreeWidgetItem;

namespace qvconsole {

class CMainPanelNaviTreeCtrl;
class CXBox;
class INaviHost;

inline constexpr std::int32_t KMSG_BOX_RELOGIN = 6201;

class CMainPanelNavi : public QWidget, public qvsys::CMsgTarget {
public:
    enum : int { kIdTree = 10001 };
    // Title of the dock window the main frame puts the pane in (GBK).
    static constexpr const char* kDockTitle = "导航窗口";
    enum : int {
        kCmdRefreshList = 50000,
        kCmdFilter = 50001,
        kCmdFilterOff = 50002,
        kCmdOpen = 51003,
        kCmdClose = 51004,
        kCmdConfig = 51007,
        kCmdMaintenance = 51010,
        kCmdRootAssign = 51011,
        kCmdStateChange = 51012,
        kCmdRelogin = 51013,
        kCmdAutoUpgrade = 51014,
        kCmdPortHub = 51015,
        kCmdPortHubV3 = 51016,
    };
    // Item kinds, and the data every item carries.
    enum : int { kKindRoot = 1, kKindBox = 2 };
    static constexpr int kRoleKind = Qt::UserRole;        // int kind
    static constexpr int kRoleBoxId = Qt::UserRole + 1;   // qulonglong BoxId (leaves)
    static constexpr int kRoleImage = Qt::UserRole + 2;   // int image number

    // Runs a modal dialog and returns its result. The default execs it.
    using DialogRunner = std::function<int(QDialog& dialog)>;

    explicit CMainPanelNavi(INaviHost* host = nullptr, QWidget* parent = nullptr);
    ~CMainPanelNavi() override;

    void SetDialogRunner(DialogRunner runner) { m_dialogRunner = std::move(runner); }
    // The wait after starting the port-mapping program (1000 ms).

    void RefillTree();
    void RefreshTree();
    void UpdateBoxIcon(CXBox& box);
    void UpdateBoxItem(CXBox& box);
    // Deletes the device's leaf, if it has one, and clears its m_hTreeItem.
    void DeleteBoxItem(CXBox& box);

    TNaviFilter& Filter() { return m_filter; }
    CMainPanelNaviTreeCtrl* Tree() const { return m_pTree; }
    QTreeWidgetItem* RootItem() const { return m_pRoot; }
    // The device's leaf, null when it has none.
    QTreeWidgetItem* BoxItem(const CXBox& box) const;
    // The gateway of a leaf, null for the root or a gateway no longer listed.
    CXBox* BoxOf(const QTreeWidgetItem* item) const;
    static int ItemImage(const QTreeWidgetItem* item);

    // The item the commands act on (the last context menu or double click).
    QTreeWidgetItem* CurrentItem() const;
    void SetCurrentItem(QTreeWidgetItem* item);

    // The context menu of the current item (null when there is none); ids in QAction::data.
    std::unique_ptr<QMenu> BuildContextMenu();
    // Right button at pos (viewport of the tree): select, make current, show, run.
    void OnContextMenu(const QPoint& pos, const QPoint& global);
    void OnDoubleClick(QTreeWidgetItem* item);
    // Runs a command on the current item; wrong kind, no item or not available: nothing.
    void OnCommand(int command);
    bool IsCommandAvailable(int command) const;

    void OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam) override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTreeWidgetItem* AddBoxItem(CXBox& box);
    void SetItemImage(QTreeWidgetItem* item, int image);
    void OnRootCommand(int command);
    void OnBoxCommand(int command, CXBox& box);
    void OpenOrRaise(CXBox& box);
    void Relogin(CXBox& box);

    INaviHost* m_pHost = nullptr;
    CMainPanelNaviTreeCtrl* m_pTree = nullptr;
    QTreeWidgetItem* m_pRoot = nullptr;
    TNaviFilter m_filter;
    // CXBox::m_hTreeItem -> leaf; keys are never reused.
    std::map<std::uintptr_t, QTreeWidgetItem*> m_items;
    // The current item by kind and BoxId, so that a deleted item cannot be reached.
    int m_nCurrentKind = 0;
    std::uint64_t m_nCurrentBoxId = 0;
    DialogRunner m_dialogRunner;
};

} // namespace qvconsole
