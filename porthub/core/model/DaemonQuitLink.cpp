#include "porthub/core/model/DaemonQuitLink.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0)
            m_fd = fd;
        else
            ::close(fd);   // port taken: the link stays deaf, the program runs on
    }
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
    if (m_fd >= 0) {
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        m_fd = -1;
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
    if (m_fd < 0)
        return false;
    char buffer[kBufferSize + 1];
    sockaddr_in from{};
    socklen_t fromLen = sizeof(from);
    // MSG_TRUNC reports the datagram's real size, so one longer than the buffer is seen.
    const ssize_t n = ::recvfrom(m_fd, buffer, kBufferSize, MSG_TRUNC,
                                 reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (n <= 0 || n > kBufferSize)
        return false;   // nothing read, an error, or a datagram too long: the round ends
    // Only a sender on this computer counts.
    if (from.sin_family != AF_INET || (ntohl(from.sin_addr.s_addr) >> 24) != 127)
        return true;
    if (m_strQuit.empty())
        return true;
    const std::size_t len = static_cast<std::size_t>(n) < kBufferSize ? static_cast<std::size_t>(n)
                                                                      : kBufferSize - 1;
    buffer[len] = '\0';
    if (qvtext::CompareNoCase(buffer, m_strQuit.c_str()) == 0)
        qvsys::PostMsg(m_target, WM_APP_QUIT, 0, 0);
    return true;
}

} // namespace qvporthub
