#include "porthub/channels/remote/PPClientThreadPing.h"

#include "common/sys/Clock.h"
#include "common/sys/IcmpEcho.h"
#include "common/sys/NameLookup.h"
#include "common/text/StringFormat.h"
#include "porthub/core/model/PortHubState.h"
#include "porthub/core/shell/ServiceHelpers.h"

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>

namespace qvporthub {

CPPClientThreadPing::CPPClientThreadPing(IPPPingOwner* owner) : m_pOwner(owner) {}

CPPClientThreadPing::~CPPClientThreadPing()
{
    Stop();
}

void CPPClientThreadPing::Start()
{
    m_uiThread.Check("CPPClientThreadPing::Start");
    Stop();
    {
        std::lock_guard guard(m_lock);
        m_bStop = false;
    }
    m_bRunning = true;
    m_stop = std::stop_source{};
    m_thread = std::thread([this, stop = m_stop.get_token()] { Loop(stop); });
}

void CPPClientThreadPing::Stop()
{
    m_uiThread.Check("CPPClientThreadPing::Stop");
    {
        std::lock_guard guard(m_lock);
        m_bStop = true;
    }
    m_stop.request_stop(); // a name lookup under way is left to run out alone
    m_cv.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    m_bRunning = false;
}

std::uint64_t CPPClientThreadPing::Wake()
{
    std::uint64_t wake = 0;
    {
        std::lock_guard guard(m_lock);
        m_bWoken = true;
        wake = ++m_nWakes;
    }
    m_cv.notify_all();
    return wake;
}

void CPPClientThreadPing::SetTarget(const std::string& target)
{
    std::lock_guard guard(m_lock);
    if (target != m_strRequested)
        m_bChanged = true;
    m_strRequested = target;
}

bool CPPClientThreadPing::TargetChanged() const
{
    std::lock_guard guard(m_lock);
    return m_bChanged;
}

void CPPClientThreadPing::SetActive(bool active)
{
    m_nInterval = kActivatedInterval;
    m_tmLastAttempt = qvsys::Time64();
    m_bActive = active;
    Wake();
}

void CPPClientThreadPing::Loop(std::stop_token stop)
{
    m_pingThread.Rebind();
    std::unique_lock lock(m_lock);
    while (!m_bStop) {
        const std::uint64_t wakes = m_nWakes;
        lock.unlock();
        Tick(stop);
        m_nWakesSeen = wakes;
        lock.lock();
        if (m_bStop)
            break;
        // Until the next attempt is due; an inactive thread only waits to be woken.
        std::int64_t waitMs = 1000;
        if (m_bActive.load())
            waitMs = (m_tmLastAttempt.load() + m_nInterval.load()) * 1000 - qvsys::CurrentClock().WallMs();
        waitMs = std::clamp<std::int64_t>(waitMs, 1, 1000);
        m_cv.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return m_bStop || m_bWoken; });
        m_bWoken = false;
    }
    m_bRunning = false;
}

void CPPClientThreadPing::Tick(std::stop_token stop)
{
    m_pingThread.Check("CPPClientThreadPing::Tick");
    if (!m_bActive.load())
        return;
    const std::int64_t now = qvsys::Time64();
    if (m_tmLastAttempt.load() > now)
        m_tmLastAttempt = now;
    if (now - m_tmLastAttempt.load() < m_nInterval.load())
        return;
    m_tmLastAttempt = now;
    {
        std::lock_guard guard(m_lock);
        if (m_bChanged) {
            m_strCurrent = m_strRequested;
            m_bChanged = false;
        }
    }
    if (m_strCurrent.empty())
        return;
    std::string text;
    const int result = m_pPing(m_strCurrent, text, stop);
    if (result == kStopped)
        return;
    if (result != 0) {
        m_nInterval = kFailedInterval;
        if (m_pOwner)
            m_pOwner->QueuePingResult(0, text);
        return;
    }
    m_nInterval = kAnsweredInterval;
    if (m_pOwner)
        m_pOwner->QueuePingResult(1, text);
    if (m_bS7Restart.exchange(false)) {
        if (StartServiceByName(PortHubApp().m_strS7Service) != 0 && m_pOwner)
            m_pOwner->QueuePingResult(5, "S7服务恢复运行");
    }
}

const char* CPPClientThreadPing::StatusName(std::uint32_t status)
{
    static const char* const kNames[] = {
        "BUFFER TOO SMALL", "NET UNREACHABLE", "HOST UNREACHABLE", "PROT UNREACHABLE", "PORT UNREACHABLE",
        "NO RESOURCES", "BAD OPTION", "HW ERROR", "PACKET TOO BIG", "TIMEOUT", "BAD REQ", "BAD ROUTE",
        "TTL EXPIRED IN TRANSIT", "TTL EXPIRED RASSEMBLING", "PARAM PROBLEM", "SOURCE QUENCH",
        "OPTION TOO BIG", "BAD DESTINATION",
    };
    if (status == 0)
        return "SUCCESS";
    if (status >= 11001 && status <= 11018)
        return kNames[status - 11001];
    return "";
}

int CPPClientThreadPing::Ping(const std::string& target, std::string& text, std::stop_token stop)
{
    in_addr addr{};
    if (::inet_pton(AF_INET, target.c_str(), &addr) != 1) {
        // A host name is looked up on every attempt, on a thread of its own: a stop never
        // waits for the name service.
        const qvsys::LookupWait found = qvsys::WaitForIpv4(target, addr, stop);
        if (found == qvsys::LookupWait::Stopped)
            return kStopped;
        if (found == qvsys::LookupWait::NotFound) {
            text = "Err: -2";
            return -2;
        }
        if (addr.s_addr == INADDR_BROADCAST) {
            text = "Err: -3";
            return -3;
        }
    }
    qvsys::IcmpEchoOptions options;
    options.ttl = 30;
    options.tos = 0;
    options.dontFragment = true;
    options.timeoutMs = 1000;
    qvsys::IcmpEchoReply reply;
    switch (qvsys::CIcmpEcho::Send(addr, options, reply)) {
    case qvsys::IcmpEchoResult::NotAvailable:
        text = std::string("Err: -1\r\n") + kIcmpNotAvailable;
        return -1;
    case qvsys::IcmpEchoResult::Failed:
        text = "Err: -1";
        return -1;
    case qvsys::IcmpEchoResult::TimedOut:
        text = "Err: Timeout";
        return -5;
    case qvsys::IcmpEchoResult::Replied:
        break;
    }
    text = qvtext::FormatStdString("Reply From:%s Time:%d TTL:%d Status:%d Inf:%s", reply.address.c_str(),
                                   static_cast<int>(reply.roundTripMs), reply.ttl, static_cast<int>(reply.status),
                                   StatusName(reply.status));
    return reply.status == 0 ? 0 : -9;
}

} // namespace qvporthub
