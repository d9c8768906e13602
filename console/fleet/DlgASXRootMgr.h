#pragma once
// CDlgASXRootMgr: every app of the platform, for Root administrators: create, configure,
// delete, open an app's accounts, and the platform option "apps may be created by their
// users". Always its own link; nested dialogs borrow it.
#include "console/fleet/ASXRecords.h"
#include "console/fleet/ZZDlg.h"

namespace qvconsole {

class CDlgASXRootMgr : public CZZDlg {
public:
    static constexpr int kTemplateId = 348;
    enum : int { kCmdRefresh = 40001, kCmdCreate = 40002, kCmdDelete = 40003, kCmdConfig = 40004, kCmdUsers = 40005 };

    explicit CDlgASXRootMgr(QWidget* parent = nullptr);

    QTreeWidget* List() const { return m_pList; }
    // The record of a row (null when none).
    const CASXEnt* RowRecord(int row) const;
    void SelectRow(int row);

    std::unique_ptr<QMenu> ContextMenu(int listId) override;
    void OnCommand(int id) override;
    void OnSubmitOption(); // 1093

protected:
    std::int32_t LoadCode() const override;
    void OnLoadReply(const TZZFnMsg& msg) override;

private:
    void Fill();

    QTreeWidget* m_pList = nullptr;
    TASXMap<CASXEnt> m_apps;
    int m_nSelRow = -1;
};

} // namespace qvconsole
