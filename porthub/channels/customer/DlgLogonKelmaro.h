#pragma once
// CDlgLogonKelmaro: the kind-2 customer logon ("登录"). Through the plug-in it asks for a
// verification code, fetches the customer's gateways, then a token and the platform
// servers, and logs the program on to the platform with them, watching the platform
// session as its customer-logon observer until the result. OK hands the chosen gateway and
// channel kind to the start-up. The dialog is never left registered: every way out (OK,
// Cancel, closing, destruction) withdraws it.
#include "porthub/channels/customer/CustomerReplies.h"
#include "porthub/core/links/LogRepeats.h"
#include "porthub/core/links/PlatformSessionObserver.h"

#include <QDialog>
#include <QTimer>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace qvporthub {

class CExStartModule;
class CRMClientWnd;

class CDlgLogonKelmaro : public QDialog, public IPlatformSessionObserver {
public:
    enum : int {
        kIdUser = 1034, kIdPassword = 1011, kIdCode = 1012, kIdGetCode = 1064, kIdCountdown = 1067,
        kIdLogon = 1027, kIdGateway = 1062, kIdFilter = 1026, kIdKind = 1017, kIdStart = 1066,
        kIdLog = 1000, kIdStatus = 1052,
    };
    static constexpr int kTimerMs = 100;
    static constexpr int kCodeRestSeconds = 30;
    static constexpr int kStartGuardTicks = 300;
    static constexpr int kMaxComboGateways = 32;
    static constexpr int kMaxLogLines = 32;
    // Where the text of a log line starts, after "hh:mm:ss mmm ".
    static constexpr std::size_t kLogTextAt = 13;
    static constexpr std::int32_t kDefaultPluginPort = 6181;
    // The password offered at first: a setting (QVPortHub.ini, [Settings] CustomerDefaultPassword).
    static constexpr const char* kDefaultPassword = "Tarvisko_7351";

    CDlgLogonKelmaro(CRMClientWnd& session, const CExStartModule& plugin, std::filesystem::path exeDir,
                     QWidget* parent = nullptr);
    ~CDlgLogonKelmaro() override;

    void OnGetCode();
    void OnLogon();
    void OnFilter();
    void OnStart();
    void OnTimerTick();

    void OnPlatformLogonResult(std::int32_t code, const std::string& text) override;
    void ShowLogLine(const std::string& text) override;

    void done(int result) override;
    void accept() override {}
    void reject() override {}

    // Results after OK.
    std::int32_t m_nKind = 0;
    std::string m_strSn;

    QWidget* Control(int id) const;
    std::vector<std::string> LogLines() const;
    const std::vector<TGatewayEntry>& Gateways() const { return m_gateways; }
    const std::string& PluginHost() const { return m_strPluginHost; }
    std::int32_t PluginPort() const { return m_nPluginPort; }
    const std::string& Token() const { return m_strToken; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildControls();
    void LoadPluginSettings();
    void AddLogLine(const std::string& text);
    void ClearLog();
    void Withdraw();
    std::string Text(int id) const;
    void FillGatewayCombo();
    std::filesystem::path XmlPath() const;

    CRMClientWnd& m_session;
    const CExStartModule& m_plugin;
    std::filesystem::path m_exeDir;
    std::map<int, QWidget*> m_controls;
    CLogRepeats m_logRepeats;  // of the log list's lines
    QTimer m_timer;
    std::string m_strUser, m_strPassword, m_strCode;
    std::vector<TGatewayEntry> m_gateways;
    int m_nStartGuard = 0;
    std::int64_t m_tmLastSecond = 0;
    int m_nCountdown = 0;
    std::string m_strToken;
    std::string m_strPluginHost;
    std::int32_t m_nPluginPort = kDefaultPluginPort;
};

} // namespace qvporthub
