#pragma once
// CUMDialog: what the three dialogs on an account-server link share: the link, its 500 ms
// timer 0, the one-pane status bar, the routing of WM_UM_SOCKET and WM_RP_FRAME, and
// access to the controls by their ids (each control's object name is its id).
#include "accounts/link/UMSocket.h"
#include "accounts/link/UMWndEcho.h"
#include "common/sys/MsgTarget.h"

#include <QDialog>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;
class QStatusBar;

namespace qvaccounts {

class CUMFrame;

class CUMDialog : public QDialog, public qvsys::CMsgTarget, public IUMWndEcho {
public:
    static constexpr std::uint32_t kTimer0 = 0;
    static constexpr std::uint32_t kTickMs = 500;

    ~CUMDialog() override;

    // IUMWndEcho
    qvsys::MsgTargetId GetHwnd() const override { return TargetId(); }
    void Echo(int reserved, int level, const std::string& text) override;

    // CMsgTarget
    void OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam) override;
    void OnTimer(std::uint32_t timerId) override;

    CUMSocket& Link() { return *m_pSocket; }
    bool TimerRunning() const { return HasTimer(kTimer0); }
    QWidget* Control(int id) const;
    // GBK text of an edit, label, button or check box.
    std::string ControlText(int id) const;
    void SetControlText(int id, const std::string& gbk);
    // The status bar's pane, as GBK.
    std::string StatusText() const;

    // "在线获取" (1043) of both account dialogs, and its reply shown in 4006.
    static constexpr int kIdFetchOnline = 1043;
    static constexpr int kIdOnlineValue = 4006;
    void OnFetchOnline();

protected:
    CUMDialog(std::string server, int port, QWidget* parent);

    // Lays out the controls above the status bar, then creates the link and starts timer 0.
    void InitDialog(QLayout* controls);
    void AddControl(int id, QWidget* widget);
    QPushButton* AddButton(int id, const char* gbkCaption);
    QLineEdit* AddEdit(int id, bool password = false);
    QLabel* Label(const char* gbk);
    void SetStatus(const std::string& gbk);

    virtual void OnTick() = 0;
    virtual void OnFrame(const CUMFrame& frame) = 0;

    // When the link is not ready, starts a connect (throttled) and returns false.
    bool LinkReady();
    // A timer's request is due when last is 0 or interval seconds old (a last time in the
    // future counts from now); then last becomes now.
    static bool RequestDue(std::int64_t& last, std::int64_t interval);
    // True when the frame was the fetch-online reply (shown when it reads).
    bool OnFetchOnlineReply(const CUMFrame& frame);

    // Sends a UM_CMD_ACCOUNT request object; the send's result (0 or less: failed).
    int SendAccountRequest(std::uint32_t subCommand,
                           const std::vector<std::pair<std::string, std::string>>& members);
    int SendCommand(std::uint16_t command, std::uint32_t subCommand, const void* body, int length);
    // A message box with the caption "提示" and an OK button.
    void Prompt(const std::string& gbk);
    std::string Trimmed(int id) const;

    std::string m_strServer;
    int m_nPort = 0;

private:
    std::map<int, QWidget*> m_controls;
    QStatusBar* m_pStatusBar = nullptr;
    QLabel* m_pStatusPane = nullptr;
    std::unique_ptr<CUMSocket> m_pSocket;
};

} // namespace qvaccounts
