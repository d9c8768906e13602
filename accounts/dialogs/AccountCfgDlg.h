#pragma once
// CAccountCfgDlg: the settings of one account: it reads the account's description and
// binding codes (every 10 s until the server answers), changes the password, sets the
// binding codes and fetches a binding value online.
#include "accounts/dialogs/UMDialog.h"

#include <cstdint>
#include <string>

namespace qvaccounts {

struct TAccountReply;

class CAccountCfgDlg : public CUMDialog {
public:
    static constexpr int IDD = 4001;
    static constexpr std::int64_t kInfoRetrySeconds = 10;
    enum : int {
        kIdOk = 1,
        kIdCancel = 2,
        kIdOldPassword = 4000,
        kIdNewPassword = 4001,
        kIdConfirm = 4002,
        kIdChangePassword = 4003,
        kIdBindCodes = 1026,
        kIdSetBindCodes = 4005,
        kIdDesc = 4004,
    };

    CAccountCfgDlg(std::string server, int port, std::string account, std::string password,
                   QWidget* parent = nullptr);

    void OnChangePassword();
    void OnSetBindCodes();

    const std::string& Password() const { return m_strPassword; }
    bool InfoArrived() const { return m_tmInfoArrived != 0; }

protected:
    void OnTick() override;
    void OnFrame(const CUMFrame& frame) override;

private:
    // reply is null when its body did not read.
    void OnAccountInfo(const TAccountReply* reply);

    std::string m_strAccount;
    std::string m_strPassword;
    std::string m_strPendingPassword;
    std::string m_strJson;
    std::int64_t m_tmInfoArrived = 0;
    std::int64_t m_tmLastRequest = 0;
};

} // namespace qvaccounts
