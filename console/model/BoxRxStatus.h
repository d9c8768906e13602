#pragma once
// A gateway's receive statistics for one month: traffic, packet counters, three texts and
// the status samples of the statistics reply.
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

namespace qvwire {
class CBinArchive;
}

namespace qvconsole {

// One status sample, 12 bytes on the wire: time, two 16-bit values, a 32-bit value.
struct TRxStatusRec {
    static constexpr int kBytes = 12;
    std::int32_t m_tmTime = 0;
    std::int16_t m_wValue1 = 0;
    std::int16_t m_wValue2 = 0;
    std::int32_t m_nValue = 0;
};

class TBoxRxStatus {
public:
    // Indexes into the counter block that the statistics page names.
    enum Counter : int {
        kPacketsSent = 0,
        kPacketsReceived = 1,
        kRevHeart = 2,
        kRevLogon = 3,
        kRevRTData = 4,
        kRevDbCfg = 5,
        kRevFnCall = 6,
        kCounterCount = 16,
    };

    TBoxRxStatus() = default;
    ~TBoxRxStatus();
    TBoxRxStatus(const TBoxRxStatus&) = delete;
    TBoxRxStatus& operator=(const TBoxRxStatus&) = delete;

    void Clear();
    // Load: a reply whose header is cut short changes nothing; otherwise the header replaces
    // the old one and the samples are every whole sample read. Store: version 1, the current
    // local year and month, result 0 and every sample.
    void Serialize(qvwire::CBinArchive& ar);

    std::int32_t CounterAt(int index) const;

    std::int32_t m_nValue0 = 0;
    std::uint32_t m_dwUpBytes = 0;
    std::uint32_t m_dwDownBytes = 0;
    std::array<std::uint8_t, 64> m_abCounters{};   // 16 little-endian int32
    std::string m_strText[3];
    std::deque<std::unique_ptr<TRxStatusRec>> m_lstRecs;
};

} // namespace qvconsole
