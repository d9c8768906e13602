#pragma once
// CRMLogonDlg: the modal dialog that logs the console on to the platform. It reads its
// defaults from "QVConsole.ini", offers the logon history, starts the logon through the
// link and waits for the platform's answer; an accepted logon writes the ini (never the
// password), and the history when asked, and ends the dialog with OK.
#include "common/ui/LogonDialog.h"
#include "console/shell/LogonLink.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace qvconsole {

// The administration dialogs the logon dialog opens (register an EID group or an account,
// the EID-group help); unset ones open nothing.
struct TLogonAdminDialogs {
    std::function<void(const std::string& server, int port, QWidget* parent)> registerGroup;
    std::function<void(const std::string& server, int port, QWidget* parent)> registerAccount;
    std::function<void(QWidget* parent)> groupHelp;
};

class CRMLogonDlg : public qvui::CLogonDialog, public ILogonWaiter {
public:
    // Control ids (they name the controls for tests and the shell).
    enum : int {
        kIdRecent = 1100,
        kIdClearRecent = 1609,
        kIdServer = 1034,
        kIdPort = 1037,       // the port connected to (ini IpPort2)
        kIdPort1 = 1035,      // "PRC" port (ini IpPort1)
        kIdEnt = 1038,
        kIdRegisterGroup = 1013,
        kIdGroupHelp = 1085,
        kIdUser = 1036,
        kIdRegisterAccount = 1014,
        kIdPassword = 1011,
        kIdKeepRecent = 1114,
        kIdStatus = 1024,
        kIdRegistMode = 1616,
        kIdLogon = 1042,
        kIdCancel = 2,
    };
    // iniFile: "QVConsole.ini" in the program folder. The application state (App()) gives
    // and takes the logon values and owns the logon history.
    CRMLogonDlg(ILogonLink& link, std::filesystem::path iniFile, QWidget* parent = nullptr);
    ~CRMLogonDlg() override;

    void SetAdminDialogs(TLogonAdminDialogs dialogs) { m_admin = std::move(dialogs); }

    // Handlers, public so that the shell and tests can drive them.
    void OnRecentSelected(int index);
    void OnClearRecent();
    void OnLogon();
    void OnRegisterGroup();
    void OnRegisterAccount();
    void OnGroupHelp();

    // ILogonWaiter
    void OnLogonResult(std::int32_t code, const std::string& text) override;
    void OnLinkLogText(const std::string& text) override;

    void reject() override;

private:
    void BuildControls();
    void InitDialog();
    void FillRecent();
    void OnLogonAccepted();
    // The number in an edit, 0 when it holds none.
    int Number(int id) const;

    ILogonLink& m_link;
    std::filesystem::path m_iniFile;
    TLogonAdminDialogs m_admin;
    QComboBox* m_pRecent = nullptr;
    QComboBox* m_pRegistMode = nullptr;
    QCheckBox* m_pKeepRecent = nullptr;
    QLineEdit* m_pStatus = nullptr;
};

} // namespace qvconsole
