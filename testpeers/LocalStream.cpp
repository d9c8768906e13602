#include "testpeers/LocalStream.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace qvpeers {

std::string RandomBytes(std::size_t n, unsigned seed)
{
    std::string data(n, '\0');
    std::mt19937 rng(seed);
    for (char& c : data)
        c = static_cast<char>(rng());
    return data;
}

CLocalStream::CLocalStream(int fd, std::string block, std::size_t total)
    : CLocalStream(fd, std::string(), std::move(block), total)
{
}

CLocalStream::CLocalStream(int fd, std::string request, std::string block, std::size_t total)
    : m_fd(fd),
      m_block(std::move(block)),
      m_total(m_block.empty() ? 0 : total),
      m_out(request.empty() ? m_block : request),
      m_outTotal(request.empty() ? m_total : request.size())
{
    // A held pty may take less than a piece after saying it has room: a blocking write would
    // then outlive the test, so the threads only ever wait in poll, where they see the stop.
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    m_writer = std::thread([this] { Write(); });
    m_reader = std::thread([this] { Read(); });
}

CLocalStream::~CLocalStream()
{
    m_stop = true;
    m_writer.join();
    m_reader.join();
    ::close(m_fd);
}

void CLocalStream::Write()
{
    std::size_t done = 0;
    while (done < m_outTotal && !m_stop.load() && !m_ended.load()) {
        pollfd p{m_fd, POLLOUT, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const std::size_t at = done % m_out.size();
        // Small writes, as a serial program makes them (a pty also moves them more evenly).
        const std::size_t piece = std::min({m_outTotal - done, m_out.size() - at, std::size_t{4096}});
        // A socket the channel closed must end the stream, not the process (SIGPIPE).
        ssize_t n = ::send(m_fd, m_out.data() + at, piece, MSG_NOSIGNAL);
        if (n < 0 && errno == ENOTSOCK)
            n = ::write(m_fd, m_out.data() + at, piece);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
        m_written = done;
    }
}

void CLocalStream::Read()
{
    using Clock = std::chrono::steady_clock;
    std::vector<char> buffer(65536);
    std::size_t got = 0;
    // A paced reader earns its reads from when its rate was set; an idle one saves up no
    // more than a tenth of a second's worth.
    double paceRate = 0;
    double credit = 0;
    Clock::time_point paceLast{};
    while (got < m_total && !m_stop.load()) {
        const std::size_t pauseAt = m_pauseAt.load();
        if (m_paused.load() || got >= pauseAt) {
            m_readingStopped = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        std::size_t most = std::min({buffer.size(), m_total - got, pauseAt - got});
        if (const double rate = m_readRate.load(); rate > 0) {
            const Clock::time_point now = Clock::now();
            if (rate != paceRate) {
                paceRate = rate;
                credit = 0;
                paceLast = now;
            }
            credit = std::min(rate / 10, credit + rate * std::chrono::duration<double>(now - paceLast).count());
            paceLast = now;
            if (credit < 1) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            most = std::min(most, static_cast<std::size_t>(credit));
        } else {
            paceRate = 0;
        }
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const ssize_t n = ::read(m_fd, buffer.data(), most);
        if (n > 0 && paceRate > 0)
            credit -= static_cast<double>(n);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0) {
            m_reset = n < 0 && errno == ECONNRESET;
            m_ended = true;
            return;
        }
        for (std::size_t i = 0; i < static_cast<std::size_t>(n);) {
            const std::size_t at = (got + i) % m_block.size();
            const std::size_t run = std::min(static_cast<std::size_t>(n) - i, m_block.size() - at);
            if (std::memcmp(buffer.data() + i, m_block.data() + at, run) != 0)
                m_mismatch = true;
            i += run;
        }
        got += static_cast<std::size_t>(n);
        m_received = got;
    }
}

} // namespace qvpeers
