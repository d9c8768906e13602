#pragma once
// CNarrowLine: one direction of a narrow path, as a gateway's 2G/3G line is: bytes leave at a
// fixed rate from a queue of bounded size in front of the line, and the line can be stopped
// (it passes nothing) and let go again. The relays of the narrow paths (TCP and UDP) ask it
// how much may enter and how much may leave by now; what does not fit waits in the sender's
// socket (TCP) or is dropped at the queue's tail (UDP), as on a real path.
// The relay's loop calls Admit/Take; the settings may be changed from any thread.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace qvpeers {

struct TNarrowLineSettings {
    double bytesPerSecond = 16 * 1024;  // the line's rate
    std::size_t queueBytes = 64 * 1024; // what may wait in front of it
};

class CNarrowLine {
public:
    using Clock = std::chrono::steady_clock;

    explicit CNarrowLine(TNarrowLineSettings settings = {}) : m_settings(settings) {}

    void SetRate(double bytesPerSecond)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        Refill(Clock::now());
        m_settings.bytesPerSecond = bytesPerSecond;
    }
    // A smaller queue keeps what it holds; only what enters from now on must fit.
    void SetQueueBytes(std::size_t bytes)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_settings.queueBytes = bytes;
    }
    // A stopped line passes nothing; its queue stays (and fills) until it goes again.
    void SetStopped(bool stopped)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        Refill(Clock::now());
        m_bStopped = stopped;
        if (!stopped)
            m_tmLast = Clock::now();  // no credit for the stopped time
    }
    bool Stopped() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_bStopped;
    }

    // Room in the queue now.
    std::size_t Room() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_nQueued >= m_settings.queueBytes ? 0 : m_settings.queueBytes - m_nQueued;
    }
    // n bytes enter the queue when they fit whole (a datagram), false when they do not.
    bool Admit(std::size_t n)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_nQueued + n > m_settings.queueBytes)
            return false;
        m_nQueued += n;
        return true;
    }
    // How many queued bytes may leave now, at most `most`; they leave the queue.
    std::size_t Take(std::size_t most)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        Refill(Clock::now());
        const auto n = std::min<std::size_t>({most, m_nQueued, static_cast<std::size_t>(m_credit)});
        m_credit -= static_cast<double>(n);
        m_nQueued -= n;
        m_nPassed += n;
        return n;
    }
    // Whether a whole unit of n bytes (a datagram at the head of the queue) may leave now; it
    // leaves the queue when it may.
    bool TakeWhole(std::size_t n)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        Refill(Clock::now());
        if (n > m_nQueued || m_credit < static_cast<double>(n))
            return false;
        m_credit -= static_cast<double>(n);
        m_nQueued -= n;
        m_nPassed += n;
        return true;
    }
    std::size_t Queued() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_nQueued;
    }
    std::uint64_t Passed() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_nPassed;
    }

private:
    // The line earns credit at its rate while it runs; an idle line keeps at most a few
    // milliseconds of it, so a burst after a pause does not pass faster than the rate.
    void Refill(Clock::time_point now)
    {
        if (m_tmLast == Clock::time_point{})
            m_tmLast = now;
        const double seconds = std::chrono::duration<double>(now - m_tmLast).count();
        m_tmLast = now;
        if (m_bStopped)
            return;
        const double cap = std::max(1500.0, m_settings.bytesPerSecond * 0.02);
        m_credit = std::min(cap, m_credit + seconds * m_settings.bytesPerSecond);
    }

    mutable std::mutex m_lock;
    TNarrowLineSettings m_settings;
    bool m_bStopped = false;
    std::size_t m_nQueued = 0;
    std::uint64_t m_nPassed = 0;
    double m_credit = 0;
    Clock::time_point m_tmLast{};
};

} // namespace qvpeers
