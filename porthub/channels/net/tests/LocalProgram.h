#pragma once
// A local program's connection to a channel's listener for the tests of a link that goes
// away: what it reads collects in Got(), Ended() once the channel closed it (or reset it).
// Non-blocking: Offer hands over what the system takes of a block and says how much.
#include "testpeers/LoopbackTcp.h"

#include <cerrno>
#include <cstddef>
#include <string>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qvchantest {

class LocalProgram {
public:
    explicit LocalProgram(int port) : m_fd(qvpeers::ConnectLoopback(port))
    {
        if (m_fd >= 0)
            ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    }
    ~LocalProgram()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    LocalProgram(const LocalProgram&) = delete;
    LocalProgram& operator=(const LocalProgram&) = delete;

    bool Connected() const { return m_fd >= 0; }
    bool Send(const std::string& s) { return Offer(s) == s.size(); }
    // What the system took of s (its buffers and the channel's side), without waiting.
    std::size_t Offer(const std::string& s)
    {
        std::size_t at = 0;
        while (at < s.size()) {
            const ssize_t n = ::send(m_fd, s.data() + at, s.size() - at, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            at += static_cast<std::size_t>(n);
        }
        return at;
    }
    const std::string& Got()
    {
        Pump();
        return m_got;
    }
    bool Ended()
    {
        Pump();
        return m_ended;
    }

private:
    void Pump()
    {
        char buf[65536];
        for (int i = 0; i < 64 && !m_ended; ++i) {
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            if (n > 0) {
                m_got.append(buf, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            m_ended = true;  // closed (0) or reset
        }
    }

    int m_fd;
    std::string m_got;
    bool m_ended = false;
};

} // namespace qvchantest
