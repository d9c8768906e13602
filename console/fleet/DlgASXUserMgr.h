#pragma once
// CDlgASXUserMgr: the accounts of one app: create, delete, reset the password, configure,
// list an account's devices, and further information (T3). From the console menu (own link)
// or the group manager (lent).
#include "console/fleet/ASXListDlg.h"

namespace qvconsole {

class CDlgASXUserMgr : public CASXListDlg<CASXUser> {
public:
    static constexpr int kTemplateId = 140;
    enum : int {
        kCmdResetPsw = 40004,
        kCmdConfig = 40005,
        kCmdBoxes = 40006,
        kCmdT3 = 40007,
    };
    enum : int { kColExtInfo = 8 };

    CDlgASXUserMgr(const std::string& group, CZZModule* lent, QWidget* parent = nullptr);

protected:
    std::int32_t LoadCode() const override;
    int LoadSeconds() const override { return 8; }
    void FillLoadRequest(TZZFnMsg& msg) override;
    void OnLoadReply(const TZZFnMsg& msg) override;
    void RunCreate() override;
    void AddRowCommands(QMenu& menu) override;
    void AddListCommands(QMenu& menu) override;
    bool OnListCommand(int id) override;
    void OnRowCommand(int id, const CASXUser& user) override;

private:
    void Fill();
    void DeleteOrReset(const CASXUser& user, bool reset);
    void RefreshT3();

    std::string m_strGroup;
};

} // namespace qvconsole
