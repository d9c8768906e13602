#pragma once
// CPServerMonitorWnd: the programming-server monitor ("编程服务器状态表"). One probe thread
// and one list row per programming server known when it is created; the probes hand their
// records over through PostStatus (any thread), the window shows them on the UI thread: every
// other method runs there (checked).
// Closing hides it. Behind the management access code it opens each server's details.
#include "common/sys/MsgTarget.h"
#include "common/sys/ThreadOwner.h"
#include "porthub/channels/monitor/PServerThread.h"

#include <QDialog>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace qvporthub {

class CPServerListCtrl;
class CPServerWnd;
struct TProgServer;

class CPServerMonitorWnd : public QDialog, public qvsys::CMsgTarget, public IPServerStatusSink {
public:
    static constexpr std::uint32_t WM_PSERVER_STATUS = 0x433;
    enum : int { kIdList = 1000, ID_DETAILS = 58000, ID_MANAGE = 58001 };
    enum : int { kColNo, kColName, kColState, kColLoad, kColResponse, kColRateU, kColRateT, kColTime, kColCount };
    static constexpr const char* kTitle = "编程服务器状态表";
    // The management access code: a setting (QVPortHub.ini, [Settings] MonitorAccessCode).
    static constexpr const char* kDefaultAccessCode = "057.31866105";

    explicit CPServerMonitorWnd(QWidget* parent = nullptr);
    ~CPServerMonitorWnd() override;

    // The window's creation: one probe per programming server of the application, listed
    // and started. Called once.
    void Create();
    void Create(const std::vector<TProgServer>& servers);
    // Shows the window and brings it to the top.
    void ShowMonitor();
    // Stops and deletes every probe and details window and empties the list.
    void RemoveAllServers();

    void PostStatus(std::unique_ptr<TPServerStatus> status) override;
    void OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam) override;

    // A right click and a double click on the list, and the two commands.
    void OnListRightClick();
    void OnListDoubleClick();
    void OnCommand(int id);

    // Popup menus go through one seam: it gets (command, GBK text) items and returns the
    // chosen command or 0. Tests install their own.
    using MenuRunner = std::function<int(const std::vector<std::pair<int, std::string>>&)>;
    static MenuRunner SetMenuRunner(MenuRunner runner);

    void SetAccessCode(const std::string& code) { m_strAccessCode = code; }
    bool ManagementMode() const { return m_bManagement; }
    int SelectedRow() const { return m_nSelectedRow; }
    std::size_t ServerCount() const { return m_servers.size(); }
    CPServerThread* Server(std::size_t i) const { return m_servers[i].get(); }
    CPServerListCtrl* List() const { return m_pList; }
    std::string CellText(int row, int column) const;

    void accept() override {}
    void reject() override {}

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ShowRecord(const TPServerStatus& status);
    void SetCell(int row, int column, const std::string& gbk);
    int FirstSelectedRow() const;

    std::vector<std::unique_ptr<CPServerThread>> m_servers;
    std::vector<std::unique_ptr<CPServerWnd>> m_details;
    std::mutex m_lock;
    std::deque<std::unique_ptr<TPServerStatus>> m_queue;
    CPServerListCtrl* m_pList = nullptr;
    int m_nSelectedRow = -1;
    bool m_bManagement = false;
    std::string m_strAccessCode = kDefaultAccessCode;
    qvsys::CThreadOwner m_thread;
};

} // namespace qvporthub
