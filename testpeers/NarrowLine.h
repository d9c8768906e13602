#pragma once
// CNarrowLine: one direction of a narrow path, as a gateway's 2G/3G line is: bytes leave at a
// fixed rate from a queue of bounded size in front of the line, and the line can be stopped
// (it passes nothing) and let go again. The relays of the narrow paths (TCP and UDP) ask it
// how much may enter and how much may leave by now; what does not fit waits in the sender's
// socket (TCP) or is dropped at the queue's tail (UDP), as on a real path.
// What has left the line then travels for the line's one-way delay, plus a jitter that
// varies smoothly over time; it arrives in the order it left, as through a real queue, so a
// delay that falls makes what follows bunch up behind what is still on its way. The relays
// hold what left in a CNarrowFlight until it is due.
// The relay's loop calls Admit/Take/Due; the settings may be changed from any thread.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <random>
#include <utility>

namespace qvpeers {

struct TNarrowLineSettings {
    double bytesPerSecond = 16 * 1024;  // the line's rate
    std::size_t queueBytes = 64 * 1024; // what may wait in front of it
    std::chrono::milliseconds delay{0};  // one way, after the line
    std::chrono::milliseconds jitter{0}; // at most this much more, varying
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
    // A step of the delay takes effect for what leaves from now on.
    void SetDelay(std::chrono::milliseconds oneWay, std::chrono::milliseconds jitter = {})
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_settings.delay = oneWay;
        m_settings.jitter = jitter;
    }
    // A stopped line passes nothing; its queue stays (and fills) until it goes again.
    void SetStopped(bool stopped)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        Refill(Clock::now());
        m_bStopped = stopped;
        if (stopped)
            m_credit = 0;  // what it had earned before would let a datagram or two through
        else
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
    // When what leaves the line now reaches its far end: never before what left ahead of it.
    Clock::time_point Due()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const auto now = Clock::now();
        const auto due = now + m_settings.delay + Jitter(now);
        m_lastDue = std::max(m_lastDue, due);
        return m_lastDue;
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

    // The extra delay moves in straight lines between values drawn anew each period, as a
    // queue that other traffic fills and drains.
    std::chrono::microseconds Jitter(Clock::time_point now)
    {
        constexpr auto kPeriod = std::chrono::milliseconds(100);
        const double most = static_cast<double>(std::chrono::microseconds(m_settings.jitter).count());
        if (most <= 0)
            return {};
        std::uniform_real_distribution<double> draw(0.0, most);
        if (m_jitterFrom == Clock::time_point{} || now - m_jitterFrom > 10 * kPeriod) {
            m_jitterFrom = now;
            m_jitterAt = draw(m_rng);
            m_jitterTo = draw(m_rng);
        }
        while (now - m_jitterFrom >= kPeriod) {
            m_jitterFrom += kPeriod;
            m_jitterAt = m_jitterTo;
            m_jitterTo = draw(m_rng);
        }
        const double f = std::chrono::duration<double>(now - m_jitterFrom) / kPeriod;
        return std::chrono::microseconds(static_cast<std::int64_t>(m_jitterAt + (m_jitterTo - m_jitterAt) * f));
    }

    mutable std::mutex m_lock;
    TNarrowLineSettings m_settings;
    bool m_bStopped = false;
    std::size_t m_nQueued = 0;
    std::uint64_t m_nPassed = 0;
    double m_credit = 0;
    Clock::time_point m_tmLast{};
    Clock::time_point m_lastDue{};
    Clock::time_point m_jitterFrom{};
    double m_jitterAt = 0;  // microseconds
    double m_jitterTo = 0;
    std::mt19937 m_rng{1};
};

// What has left a line and travels to its far end, in order, each item with the time it is due.
template <class T>
class CNarrowFlight {
public:
    void Push(CNarrowLine::Clock::time_point due, T item) { m_items.emplace_back(due, std::move(item)); }
    // Hands each item due by now to land, in order.
    template <class Fn>
    void Land(Fn&& land)
    {
        const auto now = CNarrowLine::Clock::now();
        while (!m_items.empty() && m_items.front().first <= now) {
            T item = std::move(m_items.front().second);
            m_items.pop_front();
            land(std::move(item));
        }
    }
    bool Empty() const { return m_items.empty(); }
    void Clear() { m_items.clear(); }

private:
    std::deque<std::pair<CNarrowLine::Clock::time_point, T>> m_items;
};

} // namespace qvpeers
