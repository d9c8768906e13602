#pragma once
// CLogonDlg: "登录远程维护平台". Collects the settings, connects to the authentication
// server, sends the sealed logon request every 30 s until a reply comes, and ends with OK
// on success after writing the settings (never the password) to QVFieldGate.ini. A refusal
// or a silent server is retried 30 s later, at most 10 times by itself.
#include "common/sys/MsgTarget.h"

#include <QDialog>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace qvfieldgate {

class CFGEApp;
class CLogonSocket;

class CLogonDlg : public QDialog, public qvsys::CMsgTarget {
public:
    static constexpr int kMaxLines = 256;
    static constexpr int kCountdown = 60;     // ticks of 500 ms
    static constexpr int kRetryMs = 30000;
    static constexpr int kMaxAutoAttempts = 10;
    static constexpr std::int64_t kResendSeconds = 30;
    enum : std::uint32_t { kTimerTick = 1, kTimerAuto = 2 };

    CLogonDlg(CFGEApp& app, QWidget* parent = nullptr);
    ~CLogonDlg() override;

    void OnLogon();
    void OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam) override;
    void OnTimer(std::uint32_t timerId) override;

    // Progress lines as GBK (tests).
    std::vector<std::string> Lines() const;

    QComboBox* plat;
    QLineEdit* ipAddr;
    QLineEdit* ipPortRM;
    QLineEdit* ipAddrRx;
    QLineEdit* ipPortRx;
    QLineEdit* ent;
    QLineEdit* user;
    QLineEdit* password;
    QLineEdit* searchPort;
    QLineEdit* listenPort;
    QPushButton* logonButton;
    QListWidget* list;

private:
    void ApplyGenerationRule();
    void AddLine(const std::string& gbk);
    void OnSocketEvent(int event, int errorCode);
    void EndAttempt();
    void SendRequest();
    void OnFrames();
    bool BuildBlock();

    CFGEApp& m_app;
    std::unique_ptr<CLogonSocket> m_socket;
    std::string m_password;
    std::string m_json;
    std::vector<std::uint8_t> m_block;
    bool m_loggedOn = false;
    int m_countdown = 0;
    int m_autoAttempts = 0;
    std::int64_t m_lastRequest = 0;
};

} // namespace qvfieldgate
