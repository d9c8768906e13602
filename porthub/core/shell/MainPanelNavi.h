#pragma once
// CMainPanelNavi: the navigation pane of the port-mapping program. A tree with one root
// "端口列表" (standing for the channel manager) and one child per channel, titled by the
// channel's description line. The user creates channels from the root's menu and shows or
// deletes a channel from its own. A plain widget that the main frame puts in a QDockWidget
// ("导航窗口", left); a message target for WM_CHANNEL_NOTIFY, whose id it keeps in
// PortHubApp().m_hNaviWnd while it lives.
//
// Items never hold a channel pointer that could dangle: a channel's item is found through
// CModule::m_hTreeItem, and an item's channel by looking for it in the channel manager.
#include "common/sys/MsgTarget.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

class QMenu;
class QTreeWidgetItem;

namespace qvporthub {

class CMainPanelNaviTreeCtrl;
class CModule;
class CModuleMgr;

class CMainPanelNavi : public QWidget, public qvsys::CMsgTarget {
public:
    enum : int { kIdTree = 10001 };
    static constexpr const char* kDockTitle = "导航窗口";
    static constexpr const char* kRootText = "端口列表";
    enum : int {
        kCmdNone0 = 51000,
        kCmdCreate = 51001,
        kCmdDelete = 51002,
        kCmdControl = 51003,
        kCmdNone4 = 51004,
    };
    // CTreeItemInfo's kinds: what an item stands for.
    enum : int { kKindRoot = 1, kKindChannel = 2 };
    static constexpr int kRoleKind = Qt::UserRole;        // int kind
    static constexpr int kRoleObject = Qt::UserRole + 1;  // root: the CModuleMgr's address
    static constexpr int kRoleImage = Qt::UserRole + 2;   // int: 0 root, 1 channel

    // The main frame's create-channel command (kind, show-settings).
    using CreateChannelFn = std::function<void(std::int32_t kind, std::int32_t showSettings)>;

    // Builds the tree with its root bound to PortHubApp().m_pModuleMgr and registers the pane
    // as PortHubApp().m_hNaviWnd.
    explicit CMainPanelNavi(QWidget* parent = nullptr);
    ~CMainPanelNavi() override;

    void SetCreateChannel(CreateChannelFn fn) { m_createChannel = std::move(fn); }

    // Adds every channel of the manager under the manager's item and expands it; shows
    // "ProjectLoad Error! Step=1" when the tree has no item for that manager.
    void LoadChannels(CModuleMgr& mgr);
    // Appends the channel's line under the root and stores the item in the channel.
    void AddChannelItem(CModule& module);
    // Deletes the channel's item, when it has one, and clears the channel's handle.
    void RemoveChannelItem(CModule& module);
    // WM_CHANNEL_NOTIFY: wParam 1, lParam the channel's address: renews its line. A
    // channel the manager no longer lists is ignored. Returns 0.
    long OnChannelNotify(qvsys::WPARAM wParam, qvsys::LPARAM lParam);

    CMainPanelNaviTreeCtrl* Tree() const { return m_pTree; }
    QTreeWidgetItem* RootItem() const { return m_pRoot; }
    // The channel's item, null when it has none.
    static QTreeWidgetItem* ItemOf(const CModule& module);
    // The channel of an item, null for the root or a channel no longer listed.
    CModule* ChannelOf(const QTreeWidgetItem* item) const;
    static int ItemKind(const QTreeWidgetItem* item);

    // The item the commands act on (the last context menu or double click).
    QTreeWidgetItem* CurrentItem() const { return m_pCurrent; }
    void SetCurrentItem(QTreeWidgetItem* item) { m_pCurrent = item; }

    // The current item's menu (null when there is none); command ids in QAction::data.
    std::unique_ptr<QMenu> BuildContextMenu();
    // Right click at pos (tree viewport coordinates): select, make current, menu, run.
    void OnContextMenu(const QPoint& pos, const QPoint& global);
    void OnDoubleClick(QTreeWidgetItem* item);
    // Runs a command on the current item; the wrong kind of item or none: nothing.
    void OnCommand(int command);

    void OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    QTreeWidgetItem* FindManagerItem(const CModuleMgr& mgr) const;
    void DeleteChannel(CModule& module);

    CMainPanelNaviTreeCtrl* m_pTree = nullptr;
    QTreeWidgetItem* m_pRoot = nullptr;
    QTreeWidgetItem* m_pCurrent = nullptr;
    CreateChannelFn m_createChannel;
};

} // namespace qvporthub
