#pragma once
// CDlgASXRootMgr: every app of the platform, for Root administrators: create, configure,
// delete, open an app's accounts, and the platform option "apps may be created by their
// users". Always its own link; nested dialogs borrow it.
#include "console/fleet/ASXListDlg.h"

namespace qvconsole {

class CDlgASXRootMgr : public CASXListDlg<CASXEnt> {
public:
    static constexpr int kTemplateId = 348;
    enum : int { kCmdConfig = 40004, kCmdUsers = 40005 };

    explicit CDlgASXRootMgr(QWidget* parent = nullptr);

    void OnSubmitOption(); // 1093

protected:
    std::int32_t LoadCode() const override;
    void OnLoadReply(const TZZFnMsg& msg) override;
    void RunCreate() override;
    void AddRowCommands(QMenu& menu) override;
    void OnRowCommand(int id, const CASXEnt& ent) override;

private:
    void Fill();
};

} // namespace qvconsole
