#pragma once
// CAccountRegDlg: registers a new account with the account server: checks whether a name
// is free, submits the registration, and fetches a binding value online.
#include "accounts/dialogs/UMDialog.h"

#include <functional>
#include <utility>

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

    // Runs when the server has registered the account, before its box: the registration
    // stands even if the dialog is taken away under the box.
    void SetOnRegistered(std::function<void()> onRegistered) { m_onRegistered = std::move(onRegistered); }

protected:
    void OnTick() override;
    void OnFrame(const CUMFrame& frame) override;

private:
    std::function<void()> m_onRegistered;
};

} // namespace qvaccounts
