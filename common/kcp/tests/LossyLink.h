#pragma once
// An in-process datagram path between two CKcp endpoints, driven by a fake millisecond clock:
// it drops, duplicates and delays (so reorders) datagrams from a seeded generator, records
// the largest datagram seen, and lets a test drop chosen datagrams on purpose.
//
// CNarrowPath below is a narrow line instead: senders share one bottleneck of a given rate
// with a bounded queue in front of it, as a mobile line is met from outside.
#include "common/kcp/Kcp.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace qvkcptest {

struct TLinkFaults {
    double drop = 0;       // chance a datagram is lost
    double duplicate = 0;  // chance it arrives twice
    std::uint32_t delay = 20;
    std::uint32_t jitter = 0;  // extra random delay up to this, which reorders datagrams
};

class CLossyLink {
public:
    // Return true to drop this datagram (from: 0 = a, 1 = b).
    using Filter = std::function<bool(int from, const std::uint8_t* data, int len)>;

    CLossyLink(qvwire::CKcp& a, qvwire::CKcp& b, TLinkFaults faults, std::uint32_t seed = 1)
        : m_ends{&a, &b}, m_faults(faults), m_rng(seed)
    {
        a.SetOutput([this](const char* buf, int len, qvwire::CKcp&, void*) { return Queue(0, buf, len); });
        b.SetOutput([this](const char* buf, int len, qvwire::CKcp&, void*) { return Queue(1, buf, len); });
    }

    void SetFilter(Filter f) { m_filter = std::move(f); }
    std::uint32_t Now() const { return m_now; }

    // Advances the clock by one millisecond: delivers what is due, then updates both ends.
    void Tick()
    {
        ++m_now;
        // Due datagrams in arrival order; equal times keep their sending order.
        while (!m_flight.empty() && m_flight.begin()->first <= m_now) {
            const Flight f = std::move(m_flight.begin()->second);
            m_flight.erase(m_flight.begin());
            const int rc = m_ends[f.to]->Input(reinterpret_cast<const char*>(f.bytes.data()),
                                               static_cast<long>(f.bytes.size()));
            if (rc != 0)
                ++refused;
        }
        m_ends[0]->Update(m_now);
        m_ends[1]->Update(m_now);
    }

    // Ticks until done() holds or limitMs simulated milliseconds pass; true when it held.
    bool RunUntil(const std::function<bool()>& done, std::uint32_t limitMs)
    {
        for (std::uint32_t i = 0; i < limitMs; ++i) {
            if (done())
                return true;
            Tick();
        }
        return done();
    }

    std::size_t largest = 0;
    std::size_t sent[2] = {0, 0};
    std::size_t refused = 0;

private:
    struct Flight {
        int to;
        std::vector<std::uint8_t> bytes;
    };

    int Queue(int from, const char* buf, int len)
    {
        const auto* p = reinterpret_cast<const std::uint8_t*>(buf);
        largest = std::max(largest, static_cast<std::size_t>(len));
        ++sent[from];
        if (m_filter && m_filter(from, p, len))
            return 0;
        std::uniform_real_distribution<double> chance(0.0, 1.0);
        if (chance(m_rng) < m_faults.drop)
            return 0;
        const int copies = chance(m_rng) < m_faults.duplicate ? 2 : 1;
        for (int i = 0; i < copies; ++i) {
            std::uint32_t extra = 0;
            if (m_faults.jitter > 0)
                extra = std::uniform_int_distribution<std::uint32_t>(0, m_faults.jitter)(m_rng);
            m_flight.emplace(m_now + m_faults.delay + extra, Flight{1 - from, std::vector<std::uint8_t>(p, p + len)});
        }
        return 0;
    }

    qvwire::CKcp* m_ends[2];
    TLinkFaults m_faults;
    std::mt19937 m_rng;
    Filter m_filter;
    std::multimap<std::uint32_t, Flight> m_flight;
    std::uint32_t m_now = 0;
};

// The segments of one datagram as (cmd, sn) pairs.
inline std::vector<std::pair<std::uint8_t, std::uint32_t>> Segments(const std::uint8_t* p, int len)
{
    std::vector<std::pair<std::uint8_t, std::uint32_t>> out;
    int off = 0;
    while (len - off >= 24) {
        qvwire::TKcpSegment seg;
        const std::uint32_t n = qvwire::DecodeKcpHeader(p + off, seg);
        out.emplace_back(seg.cmd, seg.sn);
        off += 24 + static_cast<int>(n);
    }
    return out;
}

// The line's shape toward the receivers; what comes back (acks) takes the same one-way delay
// and stop, but no rate.
struct TNarrowLine {
    std::uint32_t bytesPerSecond = 8 * 1024;
    std::uint32_t queueBytes = 64 * 1024;  // what waits in front of the line; more is dropped
    std::uint32_t delay = 10;              // one way, each direction
    std::uint32_t jitter = 0;              // extra delay up to this; arrivals keep their order
    double loss = 0;                       // scattered loss on the line itself
    std::uint32_t stepAt = 0;              // from this millisecond on (0: never) ...
    std::uint32_t stepDelay = 0;           // ... the one-way delay is this
    std::uint32_t stopFrom = 0;            // nothing passes from here ...
    std::uint32_t stopUntil = 0;           // ... until here
    std::uint32_t clockBase = 0;           // the ends' clock at the path's 0 (near 2^32: it wraps)
    std::uint32_t busyEvery = 0;           // a busy machine: every this many ms (0: never) ...
    std::uint32_t busyMs = 0;              // ... the ends take in nothing this long (it waits)
};

// Sender/receiver pairs (flows) over one narrow line. Each flow's sender keeps a stream
// queued; the path counts what its receiver takes and what its sender puts out.
class CNarrowPath {
public:
    struct TFlow {
        std::unique_ptr<qvwire::CKcp> sender;
        std::unique_ptr<qvwire::CKcp> receiver;
        std::uint32_t startAt = 0;
        std::uint64_t received = 0;       // bytes the receiving program took
        std::uint64_t receivedAtMark = 0;
        std::uint64_t dataDatagrams = 0;  // sender's datagrams that carried data
        std::set<std::uint32_t> distinct;  // data segments' numbers
        std::vector<std::uint32_t> shortArrivals;  // when messages shorter than the stream's came
    };

    CNarrowPath(TNarrowLine line, std::uint32_t seed = 7) : m_line(line), m_rng(seed) {}

    // A flow that starts sending at startAt; setup applies the speed profile to both ends.
    TFlow& AddFlow(const std::function<void(qvwire::CKcp&)>& setup, std::uint32_t startAt = 0)
    {
        const std::size_t id = m_flows.size();
        auto f = std::make_unique<TFlow>();
        f->sender = std::make_unique<qvwire::CKcp>(1, nullptr);
        f->receiver = std::make_unique<qvwire::CKcp>(1, nullptr);
        setup(*f->sender);
        setup(*f->receiver);
        f->startAt = startAt;
        f->sender->SetOutput([this, id](const char* buf, int len, qvwire::CKcp&, void*) {
            ToLine(id, reinterpret_cast<const std::uint8_t*>(buf), len);
            return 0;
        });
        f->receiver->SetOutput([this, id](const char* buf, int len, qvwire::CKcp&, void*) {
            if (!Stopped(m_now))
                m_back.emplace(m_now + Delay(m_now), Item{id, std::vector<std::uint8_t>(buf, buf + len)});
            return 0;
        });
        m_flows.push_back(std::move(f));
        return *m_flows.back();
    }

    std::uint32_t Now() const { return m_now; }
    TFlow& Flow(std::size_t i) { return *m_flows[i]; }
    std::uint64_t tailDrops = 0;

    // Runs for ms milliseconds; every started sender keeps at least two seconds of the line
    // queued (at least 256 KiB), so it is never short of data.
    void Run(std::uint32_t ms)
    {
        const std::size_t backlog = std::max<std::size_t>(256 * 1024, 2ull * m_line.bytesPerSecond);
        std::vector<char> buf(1 << 20);
        const std::string chunk(2 * 1024, 'd');
        for (std::uint32_t end = m_now + ms; m_now < end;) {
            ++m_now;
            for (auto& f : m_flows) {
                if (m_now < f->startAt)
                    continue;
                while (f->sender->Unacknowledged().bytes < backlog)
                    f->sender->Send(chunk.data(), static_cast<int>(chunk.size()));
            }
            Deliver();
            for (auto& f : m_flows) {
                if (m_now < f->startAt)
                    continue;
                f->sender->Update(m_line.clockBase + m_now);
                f->receiver->Update(m_line.clockBase + m_now);
                for (int n; (n = f->receiver->Recv(buf.data(), static_cast<int>(buf.size()))) > 0;) {
                    f->received += static_cast<std::uint64_t>(n);
                    if (static_cast<std::size_t>(n) < chunk.size())
                        f->shortArrivals.push_back(m_now);
                }
            }
        }
    }

    // From now on, Share counts anew.
    void Mark()
    {
        m_markAt = m_now;
        for (auto& f : m_flows)
            f->receivedAtMark = f->received;
    }
    // What flow i received since the mark, as a share of what the line could carry.
    double Share(std::size_t i) const
    {
        const double ms = static_cast<double>(m_now - m_markAt);
        return static_cast<double>(m_flows[i]->received - m_flows[i]->receivedAtMark) /
               (static_cast<double>(m_line.bytesPerSecond) * ms / 1000.0);
    }
    double DatagramsPerSegment(std::size_t i) const
    {
        const auto& f = *m_flows[i];
        return f.distinct.empty() ? 0 : static_cast<double>(f.dataDatagrams) / static_cast<double>(f.distinct.size());
    }

private:
    struct Item {
        std::size_t flow;
        std::vector<std::uint8_t> bytes;
    };

    bool Stopped(std::uint32_t t) const { return t >= m_line.stopFrom && t < m_line.stopUntil; }
    std::uint32_t Delay(std::uint32_t t) const
    {
        return m_line.stepAt != 0 && t >= m_line.stepAt ? m_line.stepDelay : m_line.delay;
    }

    void ToLine(std::size_t id, const std::uint8_t* p, int len)
    {
        TFlow& f = *m_flows[id];
        bool data = false;
        for (const auto& [cmd, sn] : Segments(p, len)) {
            if (cmd == qvwire::KCP_CMD_PUSH) {
                data = true;
                f.distinct.insert(sn);
            }
        }
        if (data)
            ++f.dataDatagrams;
        if (Stopped(m_now))
            return;
        if (m_queued + static_cast<std::uint64_t>(len) > m_line.queueBytes) {
            ++tailDrops;
            return;
        }
        // The line sends one datagram after another at its rate.
        const double start = std::max(static_cast<double>(m_now), m_lineFree);
        m_lineFree = start + static_cast<double>(len) * 1000.0 / m_line.bytesPerSecond;
        m_queued += static_cast<std::uint64_t>(len);
        m_queue.push_back({m_lineFree, Item{id, std::vector<std::uint8_t>(p, p + len)}});
    }

    void Deliver()
    {
        std::uniform_real_distribution<double> chance(0.0, 1.0);
        while (!m_queue.empty() && m_queue.front().first <= static_cast<double>(m_now)) {
            Item item = std::move(m_queue.front().second);
            m_queue.pop_front();
            m_queued -= item.bytes.size();
            if (Stopped(m_now) || chance(m_rng) < m_line.loss)
                continue;
            std::uint32_t at = m_now + Delay(m_now);
            if (m_line.jitter > 0)
                at += std::uniform_int_distribution<std::uint32_t>(0, m_line.jitter)(m_rng);
            m_lastArrival = std::max(m_lastArrival, at);  // FIFO: no overtaking
            m_ahead.emplace(m_lastArrival, std::move(item));
        }
        if (m_line.busyEvery != 0 && m_now % m_line.busyEvery < m_line.busyMs)
            return;
        for (auto* q : {&m_ahead, &m_back}) {
            while (!q->empty() && q->begin()->first <= m_now) {
                Item item = std::move(q->begin()->second);
                q->erase(q->begin());
                TFlow& f = *m_flows[item.flow];
                qvwire::CKcp& to = q == &m_ahead ? *f.receiver : *f.sender;
                to.Input(reinterpret_cast<const char*>(item.bytes.data()), static_cast<long>(item.bytes.size()));
            }
        }
    }

    TNarrowLine m_line;
    std::mt19937 m_rng;
    std::vector<std::unique_ptr<TFlow>> m_flows;
    std::deque<std::pair<double, Item>> m_queue;  // (time it leaves the line, datagram)
    std::uint64_t m_queued = 0;
    double m_lineFree = 0;
    std::uint32_t m_lastArrival = 0;
    std::multimap<std::uint32_t, Item> m_ahead;  // toward the receivers
    std::multimap<std::uint32_t, Item> m_back;   // toward the senders
    std::uint32_t m_now = 0;
    std::uint32_t m_markAt = 0;
};

} // namespace qvkcptest
