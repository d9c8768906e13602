#pragma once
// The status of one programming server as its status service reports it, and the reader of
// the reply body (versions 0 to 2; higher versions read as 2).
#include "common/sys/Clock.h"

#include <array>
#include <cstdint>

namespace qvporthub {

inline constexpr std::uint16_t PSERVER_STATUS_QUERY = 5000;
inline constexpr std::uint16_t PSERVER_STATUS_REPLY = 5001;
// The one value of a query body.
inline constexpr std::uint32_t kPServerQueryBody = 0x3F;

// One side of a server (U: the UDP tunnel port, T: the TCP port).
struct TPServerPortStats {
    std::int32_t m_nConnections = 0;
    std::uint32_t m_tmStats = 0;         // seconds since 1970
    std::int32_t m_nPeriod = 0;          // seconds
    double m_dAvgRate = 0;               // bytes per second over the period
    double m_dHourTotal = 0;
    double m_dDayTotal = 0;
    std::uint32_t m_dwReserved = 0;
    std::uint32_t m_nPacketsRecv = 0;
    std::uint32_t m_nBytesRecv = 0;
    std::uint32_t m_nPacketsSent = 0;
    std::uint32_t m_nBytesSent = 0;
    std::uint8_t m_bHourly = 0;          // as received; only 1 brings index and slots
    std::int32_t m_nHourIndex = 0;
    std::array<float, 24> m_hourly{};
    std::uint8_t m_bDaily = 0;
    std::int32_t m_nDayIndex = 0;
    std::array<float, 31> m_daily{};
};

struct TPServerStatus {
    std::int32_t m_nRow = -1;
    std::uint32_t m_dwUptime = 0;
    std::int32_t m_nOnline = 0;
    std::int32_t m_nResponseMs = -1;
    qvsys::SYSTEMTIME m_time{};
    TPServerPortStats m_t;
    TPServerPortStats m_u;
    std::uint32_t m_nVqAll = 0;
    std::uint32_t m_nVqAccept = 0;
    std::uint32_t m_nVqInvalid = 0;
    std::uint8_t m_bHealth = 0;
    std::uint16_t m_nUnhealthyConns = 0;
    std::uint16_t m_nUnhealthyIndex = 0;

    // U plus T connections.
    std::int32_t Load() const { return m_u.m_nConnections + m_t.m_nConnections; }
};

// Fills the record from a reply body of this version. A body shorter than its version
// promises fills what is there; the rest keeps its zero defaults.
void ReadPServerStatusBody(std::uint16_t version, const std::uint8_t* body, int length,
                           TPServerStatus& status);

} // namespace qvporthub
