#pragma once
// CShellServices: the shell's side of IConsoleServices, installed by the main frame. It
// writes to the output pane and hands status lines to the wait indicator. Lines from other
// threads wait in a locked queue until WM_OUTPUT_MSG drains it on the UI thread.
//
// Create it on the UI thread. The pane may go away at any time (held weakly); the wait
// thread must be detached (SetWaitThread(nullptr)) before it is destroyed.
#include "common/sys/MsgTarget.h"
#include "console/model/ConsoleServices.h"
#include "console/shell/OutputPane.h"

#include <QPointer>

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace qvconsole {

class CWaitThread;

class CShellServices : public IConsoleServices, public qvsys::CMsgTarget {
public:
    CShellServices() = default;
    ~CShellServices() override;

    void SetOutputPane(CMainPanelOutput* pane) { m_pPane = pane; }
    CMainPanelOutput* OutputPane() const { return m_pPane.data(); }
    // Any thread may be pushing meanwhile; the swap waits for a push in progress.
    void SetWaitThread(CWaitThread* wait);

    void WriteOutputLine(int tab, const std::string& module, const std::string& line) override;
    void WriteCommLog(const std::string& module, const std::string& line, bool show) override;
    void PostWaitStatus(const std::string& text) override;
    void PostOutputLine(int tab, const std::string& module, const std::string& line,
                        bool show) override;

    // Who closes a gateway's window and tree item before the box list deletes it.
    void SetCloseBoxViews(std::function<void(CXBox&)> f) { m_closeBoxViews = std::move(f); }
    void CloseBoxViews(CXBox& box) override
    {
        if (m_closeBoxViews)
            m_closeBoxViews(box);
    }

    void OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam) override;

    // Lines still waiting for the UI thread.
    std::size_t QueuedLines() const;

private:
    void TakeOutputQueue();
    void ShowPane(int tab);

    QPointer<CMainPanelOutput> m_pPane;
    mutable std::mutex m_waitLock;
    CWaitThread* m_pWait = nullptr;
    mutable std::mutex m_queueLock;
    std::deque<TOutputMsg> m_queue;
    std::function<void(CXBox&)> m_closeBoxViews;
};

} // namespace qvconsole
