/*
 * Carries ping outcomes from the ping thread to the run window. The thread calls QueuePingResult,
 * which stores the outcome under m_lock and posts WM_PP_PING_RESULT; ShowResults then empties the
 * queue on the UI thread and tells the host. Begin, Pause and Resume only change the thread's
 * settings, while Start and Stop govern the thread itself.
 */
#include "porthub/channels/remote/PPGatewayPing.h"

#include "common/text/StringFormat.h"
#include "porthub/channels/remote/PPClientThreadPing.h"

namespace qvporthub {

CPPGatewayPing::CPPGatewayPing(IPPPingHost& host, qvsys::MsgTargetId window)
    : m_host(host), m_window(window), m_pThread(std::make_unique<CPPClientThreadPing>(this))
{
}

CPPGatewayPing::~CPPGatewayPing()
{
    m_pThread->Stop();
}

void CPPGatewayPing::QueuePingResult(std::int32_t kind, const std::string& text)
{
    {
        std::lock_guard guard(m_lock);
        m_results.emplace_back(kind, text);
    }
    // Posted after the push and outside the lock, so the woken UI thread finds the outcome there
    // and need not wait for this thread to let go.
    qvsys::PostMsg(m_window, WM_PP_PING_RESULT);
}

void CPPGatewayPing::Start()
{
    m_uiThread.Check("CPPGatewayPing::Start");
    m_pThread->Start();
}

void CPPGatewayPing::Stop()
{
    m_uiThread.Check("CPPGatewayPing::Stop");
    m_pThread->Stop();
}

void CPPGatewayPing::Begin(const std::string& gateway, bool s7Restart)
{
    m_uiThread.Check("CPPGatewayPing::Begin");
    m_pThread->SetTarget(gateway);
    m_pThread->SetActive(true);
    m_pThread->SetS7Restart(s7Restart);
    m_host.ShowPing({});
}

void CPPGatewayPing::Pause()
{
    m_uiThread.Check("CPPGatewayPing::Pause");
    m_pThread->SetActive(false);
    m_host.ShowPing({});
}

void CPPGatewayPing::Resume()
{
    m_uiThread.Check("CPPGatewayPing::Resume");
    m_pThread->SetActive(true);
}

void CPPGatewayPing::ShowResults()
{
    m_uiThread.Check("CPPGatewayPing::ShowResults");
    // Counts calls, not outcomes: three outcomes taken in one call show the same CT.
    ++m_nShown;
    std::deque<std::pair<std::int32_t, std::string>> results;
    {
        std::lock_guard guard(m_lock);
        // Taking the whole queue at once keeps the host's calls outside the lock, so slow drawing
        // does not hold up the ping thread.
        results.swap(m_results);
    }
    for (const auto& [kind, text] : results) {
        if (kind == 1) {
            m_host.ShowPing(qvtext::FormatStdString("网络畅通! CT:%d \r\n%s", m_nShown, text.c_str()));
            m_host.OnGatewayAnswered();
        } else if (kind == 5) {
            m_host.LogPing(text);
        } else {
            m_host.ShowPing(qvtext::FormatStdString("网络建立中,请稍后... CT:%d\r\n%s", m_nShown, text.c_str()));
        }
    }
}

} // namespace qvporthub
