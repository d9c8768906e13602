#include "porthub/channels/monitor/PServerStatus.h"

#include "common/wire/BinArchive.h"

#include <string>
#include <type_traits>

namespace qvporthub {

namespace {

using qvwire::CBinArchive;

// Reads in order and stops at the first read that does not fit: nothing after a short read
// is taken from bytes that belong to another field.
class CStatusReader {
public:
    CStatusReader(const std::uint8_t* body, int length) : m_ar(CBinArchive::kLoad, body, length) {}
    bool Ok() const { return !m_ar.HasReadFailure(); }

    template <typename T>
    void Take(T& v)
    {
        if (!Ok())
            return;
        T tmp{};
        if constexpr (sizeof(T) == 1)
            m_ar.ReadByte(reinterpret_cast<std::uint8_t&>(tmp));
        else if constexpr (std::is_same_v<T, std::uint16_t>)
            m_ar.ReadUInt16(tmp);
        else if constexpr (std::is_same_v<T, float>)
            m_ar.ReadFloat(tmp);
        else if constexpr (std::is_same_v<T, double>)
            m_ar.ReadDouble(tmp);
        else if constexpr (std::is_same_v<T, std::int32_t>)
            m_ar.ReadInt32(tmp);
        else
            m_ar.ReadUInt32(tmp);
        if (Ok())
            v = tmp;
    }
    void SkipString()
    {
        if (!Ok())
            return;
        std::string unused;
        m_ar.ReadString(unused);
    }

private:
    CBinArchive m_ar;
};

void ReadStatsBlock(CStatusReader& r, TPServerPortStats& s)
{
    r.Take(s.m_tmStats);
    r.Take(s.m_nPeriod);
    r.Take(s.m_dAvgRate);
    r.Take(s.m_dHourTotal);
    r.Take(s.m_dDayTotal);
    r.Take(s.m_dwReserved);
    r.Take(s.m_nPacketsRecv);
    r.Take(s.m_nBytesRecv);
    r.Take(s.m_nPacketsSent);
    r.Take(s.m_nBytesSent);
}

template <std::size_t N>
void ReadHistory(CStatusReader& r, std::uint8_t& present, std::int32_t& index, std::array<float, N>& values)
{
    r.Take(present);
    if (present != 1)
        return;
    r.Take(index);
    for (float& f : values)
        r.Take(f);
}

} // namespace

void ReadPServerStatusBody(std::uint16_t version, const std::uint8_t* body, int length,
                           TPServerStatus& st)
{
    if (!body || length <= 0)
        return;
    CStatusReader r(body, length);
    r.Take(st.m_u.m_nConnections);
    if (version < 1)
        return;
    r.Take(st.m_t.m_nConnections);
    r.SkipString();
    r.SkipString();
    // The two statistics flags only say whether a block follows; they are not kept.
    std::uint8_t uStats = 0, tStats = 0;
    r.Take(uStats);
    if (uStats == 1)
        ReadStatsBlock(r, st.m_u);
    r.Take(tStats);
    if (tStats == 1)
        ReadStatsBlock(r, st.m_t);
    ReadHistory(r, st.m_u.m_bHourly, st.m_u.m_nHourIndex, st.m_u.m_hourly);
    ReadHistory(r, st.m_t.m_bHourly, st.m_t.m_nHourIndex, st.m_t.m_hourly);
    ReadHistory(r, st.m_u.m_bDaily, st.m_u.m_nDayIndex, st.m_u.m_daily);
    ReadHistory(r, st.m_t.m_bDaily, st.m_t.m_nDayIndex, st.m_t.m_daily);
    if (version < 2)
        return;
    r.Take(st.m_dwUptime);
    r.Take(st.m_nVqAll);
    r.Take(st.m_nVqAccept);
    r.Take(st.m_nVqInvalid);
    r.Take(st.m_bHealth);
    if (st.m_bHealth == 1) {
        r.Take(st.m_nUnhealthyConns);
        r.Take(st.m_nUnhealthyIndex);
    }
}

} // namespace qvporthub
