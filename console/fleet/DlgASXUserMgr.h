#pragma once
// CDlgASXUserMgr: the accounts of one app: create, delete, reset the password, configure,
// list an account's devices, and further information (T3). From the console menu (own link)
// or the group manager (lent).
#include "console/fleet/ASXRecords.h"
#include "console/fleet/ZZDlg.h"

namespace qvconsole {

class CDlgASXUserMgr : public CZZDlg {
public:
    static constexpr int kTemplateId = 140;
    enum : int {
        kCmdRefresh = 40001,
        kCmdCreate = 40002,
        kCmdDelete = 40003,
        kCmdResetPsw = 40004,
        kCmdConfig = 40005,
        kCmdBoxes = 40006,
        kCmdT3 = 40007,
    };
    enum : int { kColExtInfo = 8 };

    CDlgASXUserMgr(const std::string& group, CZZModule* lent, QWidget* parent = nullptr);

    QTreeWidget* List() const { return m_pList; }
    const CASXUser* RowRecord(int row) const;
    void SelectRow(int row);

    std::unique_ptr<QMenu> ContextMenu(int listId) override;
    void OnCommand(int id) override;

protected:
    std::int32_t LoadCode() const override;
    int LoadSeconds() const override { return 8; }
    void FillLoadRequest(TZZFnMsg& msg) override;
    void OnLoadReply(const TZZFnMsg& msg) override;

private:
    void Fill();
    void DeleteOrReset(const CASXUser& user, bool reset);
    void RefreshT3();

    std::string m_strGroup;
    QTreeWidget* m_pList = nullptr;
    TASXMap<CASXUser> m_users;
    int m_nSelRow = -1;
};

} // namespace qvconsole
