#include "porthub/core/model/DaemonQuitLink.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <chrono>
#include <cstring>

#include "common/text/TextCase.h"

namespace qvporthub {

DaemonQuitLink::~DaemonQuitLink() { Stop(); }

int DaemonQuitLink::Start(std::int32_t port, const std::string& quitString, qvsys::MsgTargetId target)
{
    if (port <= 0 || port > 65535 || m_thread.joinable())
        return 0;
    m_strQuit = quitString;
    m_target = target;
    m_bStop = false;

    // Loopback only: the watchdog runs on this computer, and nothing else may end us.
    // A port that is taken leaves the link deaf; the program runs on.
    m_socket = std::make_unique<qvsys::DaemonSocket>(static_cast<std::uint16_t>(port), 0,
                                                     kBufferSize);
    if (!m_socket->Open())
        m_socket.reset();
    m_bRunning = true;
    m_thread = std::thread([this] { Worker(); });
    return 0;
}

int DaemonQuitLink::Stop()
{
    {
        std::lock_guard<std::mutex> guard(m_waitLock);
        m_bStop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    if (m_socket) {
        m_socket->Close();
        m_socket.reset();
    }
    return 0;
}

void DaemonQuitLink::Worker()
{
    while (!m_bStop) {
        for (int i = 0; i < kMaxReadsPerRound && !m_bStop; ++i)
            if (!ReadOne())
                break;
        std::unique_lock<std::mutex> lock(m_waitLock);
        m_wake.wait_for(lock, std::chrono::milliseconds(kRoundMs), [this] { return m_bStop.load(); });
    }
    m_bRunning = false;
}

bool DaemonQuitLink::ReadOne()
{
    if (!m_socket)
        return false;
    char buffer[kBufferSize + 1];
    sockaddr_in from{};
    const int n = m_socket->ReceiveFrom(buffer, kBufferSize, &from);
    if (n <= 0)
        return false;   // nothing read, an error, or a datagram too long: the round ends
    // Only a sender on this computer counts.
    if (from.sin_family != AF_INET || (ntohl(from.sin_addr.s_addr) >> 24) != 127)
        return true;
    if (m_strQuit.empty())
        return true;
    const std::size_t len = n < kBufferSize ? static_cast<std::size_t>(n) : kBufferSize - 1;
    buffer[len] = '\0';
    if (qvtext::CompareNoCase(buffer, m_strQuit.c_str()) == 0)
        qvsys::PostMsg(m_target, WM_APP_QUIT, 0, 0);
    return true;
}

} // namespace qvporthub
