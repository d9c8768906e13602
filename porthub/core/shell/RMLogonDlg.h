#pragma once
// CRMLogonDlg: the modal dialog through which the standard edition logs on to the
// platform. It offers the generation, server, ports, application group, account and
// password, starts the logon through the platform session and waits as its logon
// observer. A successful interactive logon writes "QVPortHub.ini" (never the password).
// In unattended start (the autorun record names a platform generation) it fills itself
// from that record, logs on at once and ends with the first result, writing nothing.
#include "common/ui/LogonDialog.h"
#include "porthub/core/links/PlatformSessionObserver.h"

#include <cstdint>
#include <filesystem>
#include <string>

class QComboBox;
class QPlainTextEdit;

namespace qvporthub {

class CRMClientWnd;

class CRMLogonDlg : public qvui::CLogonDialog, public IPlatformSessionObserver {
public:
    enum : int {
        kIdPlat = 1038,
        kIdServer = 1029,
        kIdPort = 1036,
        kIdPnPPort = 1037,
        kIdEnt = 1035,
        kIdUser = 1034,
        kIdPassword = 1011,
        kIdStatus = 1052,
        kIdLogon = 1066,
        kIdCancel = 2,
    };
    // iniFile: "QVPortHub.ini" in the program folder.
    CRMLogonDlg(CRMClientWnd& session, std::filesystem::path iniFile, QWidget* parent = nullptr);
    ~CRMLogonDlg() override;

    void OnLogon();
    void OnPlatformChanged();

    // IPlatformSessionObserver
    void OnPlatformLogonResult(std::int32_t code, const std::string& text) override;
    void ShowLogLine(const std::string& text) override;

    void reject() override;

    bool IsUnattended() const { return m_bUnattended; }
    // The last refused logon's reason (GBK), empty while none was refused.
    const std::string& FailureText() const { return m_strFailure; }

private:
    void BuildControls();
    void InitDialog();
    void ClearObservers();
    // The number in an edit as atoi reads it.
    int Number(int id) const;

    CRMClientWnd& m_session;
    std::filesystem::path m_iniFile;
    bool m_bUnattended = false;
    std::string m_strFailure;
    QComboBox* m_pPlat = nullptr;
    QPlainTextEdit* m_pStatus = nullptr;
};

} // namespace qvporthub
