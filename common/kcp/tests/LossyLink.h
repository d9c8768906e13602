#pragma once
// An in-process datagram path between two CKcp endpoints, driven by a fake millisecond clock:
// it drops, duplicates and delays (so reorders) datagrams from a seeded generator, records
// the largest datagram seen, and lets a test drop chosen datagrams on purpose.
#include "common/kcp/Kcp.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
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

} // namespace qvkcptest
