#pragma once
// CMainFrame: the bridge's main window: the tree "在线设备列表" of the devices relayed at the
// moment, the output pane, the 1 s timer (search.xml, watchdog messages, keep-alive), the
// start-up sequence and the orderly exit.
#include "common/sys/MsgTarget.h"
#include "common/sys/WindowRegistry.h"

#include <QMainWindow>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QListWidget;
class QSystemTrayIcon;
class QTreeWidget;
class QTreeWidgetItem;

namespace qvfieldgate {

class CFGEApp;
class CSearchDlg;

// One relayed device shown in the tree.
struct CModule {
    std::string name;              // "IP:port"
    std::filesystem::path path;    // project folder / name.box (kept, never opened)
    QTreeWidgetItem* item = nullptr;
};

class CMainFrame : public QMainWindow, public qvsys::CMsgTarget {
public:
    static constexpr int kMaxLines = 1024;
    static constexpr std::int64_t kKeepAliveSeconds = 10;
    static constexpr int kCmdShow = 32773;
    static constexpr int kCmdExit = 32775;
    // Log lines reach the pane in batches at most this often.
    static constexpr std::int64_t kLogTickMs = 200;

    // The logon step: true when logged on. The default runs the logon dialog modally.
    using LogonRunner = std::function<bool(CFGEApp&, QWidget*)>;

    CMainFrame(CFGEApp& app, std::uint16_t searchDevicePort = 2008);
    ~CMainFrame() override;

    void SetLogonRunner(LogonRunner runner) { m_logon = std::move(runner); }
    // 0, or -1 when the logon was cancelled (the exit has run).
    int StartUp();
    // Asked while modal dialogs run, ends them and runs once their loops have returned.
    void Shutdown();
    bool IsShutDown() const { return m_shutDown; }

    void OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam) override;
    void OnTimer(std::uint32_t timerId) override;
    void OnCommand(int command);

    // Tests.
    std::vector<std::string> TreeNames() const;
    std::vector<std::string> OutputLines() const;
    CSearchDlg* SearchWindow() const { return m_search.get(); }
    QTreeWidget* Tree() const { return m_tree; }
    QListWidget* OutputPane() const { return m_output; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    static constexpr std::uint32_t kLogTimer = 1;

    void ShutdownNow();
    void StartRelay();
    void OnLogPosted();
    void OnBridgeLog();
    void OnRxNotify();
    void LogToDaemon(int level, const std::string& source, const std::string& text);
    void HideAll();
    void ShowAll();

    CFGEApp& m_app;
    std::uint16_t m_searchDevicePort;
    LogonRunner m_logon;
    QTreeWidget* m_tree;
    QTreeWidgetItem* m_root;
    QListWidget* m_output;
    std::vector<std::unique_ptr<CModule>> m_modules;
    std::unique_ptr<CSearchDlg> m_search;
    QSystemTrayIcon* m_tray = nullptr;
    qvsys::CWindowRegistry m_registry;
    std::uint32_t m_tick = 0;
    std::int64_t m_lastKeepAlive = 0;
    std::int64_t m_lastLogDrain = 0;
    bool m_keepAliveSent = false;
    bool m_shutDown = false;
};

} // namespace qvfieldgate
