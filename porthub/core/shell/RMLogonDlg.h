#pragma once
// CRMLogonDlg: the modal dialog through which the standard edition logs on to the
// platform. It offers the generation, server, ports, application group, account and
// password, starts the logon through the platform session and waits as its logon
// observer. A successful interactive logon writes "QVPortHub.ini" (never the password).
// In unattended start (the autorun record names a platform generation) it fills itself
// from that record, logs on at once and ends with the first result, writing nothing.
#include "porthub/core/links/PlatformSessionObserver.h"

#include <QDialog>
#include <QTimer>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace qvporthub {

class CRMClientWnd;

class CRMLogonDlg : public QDialog, public IPlatformSessionObserver {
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
    static constexpr int kTimerMs = 100;
    // Ticks the logon button stays disabled without an answer (30 s).
    static constexpr int kLogonWaitTicks = 300;

    // iniFile: "QVPortHub.ini" in the program folder.
    CRMLogonDlg(CRMClientWnd& session, std::filesystem::path iniFile, QWidget* parent = nullptr);
    ~CRMLogonDlg() override;

    void OnLogon();
    void OnTimerTick();
    void OnPlatformChanged();

    // IPlatformSessionObserver
    void OnPlatformLogonResult(std::int32_t code, const std::string& text) override;
    void ShowLogLine(const std::string& text) override;

    void reject() override;

    bool IsUnattended() const { return m_bUnattended; }
    QWidget* Control(int id) const;
    // GBK text of an edit, the combo box's current item or a button's caption.
    std::string ControlText(int id) const;
    void SetControlText(int id, const std::string& gbk);
    int Countdown() const { return m_nCountdown; }
    bool TimerRunning() const { return m_timer.isActive(); }

private:
    void BuildControls();
    void InitDialog();
    void ClearObservers();
    std::string Trimmed(int id) const;
    int Number(int id) const;

    CRMClientWnd& m_session;
    std::filesystem::path m_iniFile;
    bool m_bUnattended = false;
    QTimer m_timer;
    int m_nCountdown = 0;
    std::map<int, QWidget*> m_controls;
    QComboBox* m_pPlat = nullptr;
    QPlainTextEdit* m_pStatus = nullptr;
    QPushButton* m_pLogon = nullptr;
};

} // namespace qvporthub
