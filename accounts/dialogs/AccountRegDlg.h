#pragma once
// CAccountRegDlg: registers a new account with the account server: checks whether a name
// is free, submits the registration, and fetches a binding value online.
#include "accounts/dialogs/UMDialog.h"

namespace qvaccounts {

class CAccountRegDlg : public CUMDialog {
public:
    static constexpr int IDD = 325;
    enum : int {
        kIdName = 1034,
        kIdCheckName = 1013,
        kIdCheckResult = 1045,
        kIdDesc = 1046,
        kIdPassword = 1024,
        kIdConfirm = 1025,
        kIdBindCodes = 1026,
        kIdRegister = 1044,
        kIdCancel = 2,
    };

    CAccountRegDlg(std::string server, int port, QWidget* parent = nullptr);

    void OnCheckName();
    void OnRegister();

protected:
    void OnTick() override;
    void OnFrame(const CUMFrame& frame) override;
};

} // namespace qvaccounts
