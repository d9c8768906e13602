/*
 * Manages the listener for local clients and the client count through a run. Open makes the
 * listener, Start needs it and sets its thread going, and Close removes it and zeroes the count.
 * In between, the listener's notices arrive in OnJoined and OnLeft, which change the count, while
 * faults of the channel or the link close the client through Drop. A null m_pListener means that
 * no port is open here, and SetGate and Drop then do nothing.
 */
#include "porthub/channels/remote/PPLocalClients.h"

#include "common/text/StringFormat.h"
#include "porthub/channels/frame/ListenShortage.h"
#include "porthub/channels/remote/PPRelayPath.h"
#include "porthub/channels/remote/PPVSocketListen.h"

#include <cstdlib>

namespace qvporthub {

CPPLocalClients::CPPLocalClients(IPPClientsHost& host, CPPRelayPath& relay) : m_host(host), m_relay(relay)
{
}

// Defined here because unique_ptr needs the whole CPPVSocketListen type to delete it, and the
// header only declares that type.
CPPLocalClients::~CPPLocalClients() = default;

std::int32_t CPPLocalClients::ListenPort(std::int32_t modePort)
{
    if (const char* text = std::getenv("QVPORTHUB_RELAY_PORT")) {
        const int port = std::atoi(text);
        // atoi gives 0 for text that is no number, so abc falls back to modePort just as 70000
        // does, while 8665 is used.
        if (port > 0 && port <= 65535)
            return port;
    }
    return modePort;
}

bool CPPLocalClients::Open(bool dynamic, std::int32_t modePort)
{
    m_uiThread.Check("CPPLocalClients::Open");
    if (m_pListener)
        return true;
    m_pListener = std::make_unique<CPPVSocketListen>(dynamic, &m_relay);
    if (m_pListener->Open(ListenPort(modePort)) != 0) {
        m_pListener.reset();
        return false;
    }
    return true;
}

void CPPLocalClients::Start(CRTDirectReceive& linkReceive)
{
    m_uiThread.Check("CPPLocalClients::Start");
    // This comes before the thread starts: once running, the listener hands chunks to the relay,
    // whose counters and full chunk size must already be this run's.
    m_relay.Reset(m_pListener->ReceiveSize());
    m_pListener->SetLinkReceive(&linkReceive);
    m_pListener->StartThread();
    m_nClients = 0;
    m_host.ShowClients({});
}

void CPPLocalClients::Close()
{
    CloseListener();
    m_nClients = 0;
    m_host.ShowClients({});
}

void CPPLocalClients::CloseListener()
{
    m_uiThread.Check("CPPLocalClients::CloseListener");
    m_pListener.reset();
}

void CPPLocalClients::SetGate(bool open)
{
    m_uiThread.Check("CPPLocalClients::SetGate");
    if (m_pListener)
        m_pListener->SetGate(open);
}

bool CPPLocalClients::Drop()
{
    m_uiThread.Check("CPPLocalClients::Drop");
    return m_pListener && m_pListener->DropClient() != 0;
}

void CPPLocalClients::OnChannelFault()
{
    if (Drop())
        m_host.LogClients("客户端访问记录:网络异常,清理访问客户端!");
    m_nClients = 0;
    Show();
}

void CPPLocalClients::OnLinkLost()
{
    if (Drop())
        m_host.LogClients("链路中断,关闭本地连接!");
}

void CPPLocalClients::OnJoined()
{
    m_uiThread.Check("CPPLocalClients::OnJoined");
    if (!m_host.AreClientsServed())
        return;
    ++m_nClients;
    m_host.ReportClients();
    m_host.LogClients("客户端访问记录:接入!");
    Show();
}

void CPPLocalClients::OnLeft(std::uint64_t undelivered)
{
    m_uiThread.Check("CPPLocalClients::OnLeft");
    // Told whether the run still counts clients or not: those bytes came from the gateway and
    // stay counted as received.
    if (undelivered > 0) {
        m_host.LogClients(qvtext::FormatStdString("客户端访问记录:未送达数据%llu字节,已丢弃!",
                                                  static_cast<unsigned long long>(undelivered)));
    }
    if (!m_host.AreClientsServed())
        return;
    // OnChannelFault may have zeroed the count already, so a late notice must not take it below 0.
    // With two clients, going from 2 to 1 reports nothing and going from 1 to 0 reports.
    if (m_nClients > 0) {
        --m_nClients;
        if (m_nClients == 0)
            m_host.ReportClients();
    }
    m_host.LogClients("客户端访问记录:断开!");
    Show();
}

void CPPLocalClients::OnAcceptShortage(bool over, std::int64_t value)
{
    m_uiThread.Check("CPPLocalClients::OnAcceptShortage");
    m_host.LogClients(over ? AcceptResumedLine(static_cast<std::uint64_t>(value))
                           : AcceptPausedLine(static_cast<int>(value)));
}

void CPPLocalClients::Show()
{
    m_host.ShowClients(qvtext::FormatStdString("%d", m_nClients));
}

} // namespace qvporthub
