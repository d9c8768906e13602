#pragma once
// CBoxFormUDb: the "现场数据" page of a device window. A tree of the gateway's tag database
// (channels, devices, groups) beside twelve tag reports (all tags, then one per type).
// From the tree the user fetches the library, refreshes the object states and pauses or
// resumes a channel or a device; the page owns the tag write and exception-capture
// windows and hands them the gateway's replies.
#include "console/devicewnd/BoxForm.h"

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace qvconsole {

class CBoxFormUDbTagReport;
class CUDbGroup;
class CUDbTagExceptionWnd;
class CUDbTagFODWnd;

class CBoxFormUDb : public CBoxForm {
public:
    static constexpr int kTabCount = 12;
    static constexpr int kIdTree = 1041;
    static constexpr int kIdTabs = 1042;
    static constexpr std::uint32_t kStateTimer = 0;
    static constexpr std::uint32_t kStateTimerMs = 30000;
    // Tree commands.
    enum : int {
        kCmdFetchLibrary = 52001, kCmdRefreshStates = 52003,
        kCmdDevResume = 53002, kCmdDevPause60 = 53003, kCmdDevPause30 = 53004, kCmdDevPause10 = 53005,
        kCmdChnResume = 53012, kCmdChnPause60 = 53013, kCmdChnPause30 = 53014, kCmdChnPause10 = 53015,
    };
    // Roles of a tree item: its id (the group's m_hItem), image and selected image.
    static constexpr int kRoleItemId = 0x0100;       // Qt::UserRole
    static constexpr int kRoleImage = 0x0101;
    static constexpr int kRoleSelImage = 0x0102;
    static constexpr int kPauseArchiveSize = 4096;

    explicit CBoxFormUDb(CBoxDoc& doc, QWidget* parent = nullptr);
    ~CBoxFormUDb() override;
    void LetGoOfBox() override;

    void OnBoxData(qvsys::WPARAM wParam, qvsys::LPARAM lParam) override;
    void OnPageMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam) override;
    void OnTimer(std::uint32_t timerId) override;

    // Called by the reply handling before a new library is loaded.
    void ResetTagReport();
    // The replies to hand to the windows, stored before WM_BOX_DATA 5 and 6 arrive.
    void OnTagWriteReply(const std::string& text, std::int32_t result, const std::string& resultText);
    void OnTagECatchSet(const std::string& firstTag, std::int32_t rsn, const std::string& rss);

    void BuildTree();
    // The menu for the tree's selected item: (command, text), 0 for a separator.
    std::vector<std::pair<int, std::string>> TreeMenu() const;
    void OnCommand(int id);
    // The data of a pause request: level, seconds, channel, device.
    static std::string PauseRecord(std::int32_t level, std::int32_t seconds, const std::string& channel,
                                   const std::string& device);

    QTreeWidget* Tree() const { return m_pTree; }
    QTabWidget* Tabs() const { return m_pTabs; }
    CBoxFormUDbTagReport* Report(int tab) const;
    CBoxFormUDbTagReport* CurrentReport() const;
    QTreeWidgetItem* RootItem() const { return m_pRoot; }
    QTreeWidgetItem* ItemOf(const CUDbGroup& group) const;
    CUDbGroup* GroupOf(const QTreeWidgetItem* item) const;
    CUDbTagFODWnd* FODWnd() const { return m_pFODWnd; }
    CUDbTagExceptionWnd* ExceptionWnd() const { return m_pExceptionWnd; }

private:
    void InsertChildren(CUDbGroup& group, QTreeWidgetItem* parent);
    QTreeWidgetItem* AddItem(CUDbGroup& group, QTreeWidgetItem* parent, const std::string& text, int image,
                             int selImage);
    void ClearTree();
    void ShowSelectedGroup();
    void SetRootText();
    void OnTreeContextMenu(const QPoint& pos);
    CUDbGroup* SelectedGroup() const;
    void Send(std::int32_t kind, std::int32_t param, const std::string& data = {});
    void Pause(int id);
    std::uint32_t Version() const;

    QTreeWidget* m_pTree;
    QTabWidget* m_pTabs;
    std::array<CBoxFormUDbTagReport*, kTabCount> m_reports{};
    QTreeWidgetItem* m_pRoot = nullptr;
    // Tree items by id: the groups carry ids, never item pointers.
    struct TItem {
        QTreeWidgetItem* item;
        CUDbGroup* group;
    };
    std::unordered_map<std::uintptr_t, TItem> m_items;
    CUDbTagFODWnd* m_pFODWnd = nullptr;
    CUDbTagExceptionWnd* m_pExceptionWnd = nullptr;
    struct TReply {
        std::string target;
        std::int32_t code = 0;
        std::string text;
    };
    TReply m_writeReply;
    TReply m_eCatchReply;
};

} // namespace qvconsole
