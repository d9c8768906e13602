/*
 * Keeps a status of byte counts, counters, texts and timed records, and moves it through an
 * archive in both directions. Serialize writes or reads a header first and the list of fixed-size
 * records after it. Counters and records travel as raw blocks, so the helpers below fix their byte
 * order as little-endian on whatever machine runs them.
 */
#include "console/model/BoxRxStatus.h"

#include <ctime>

#include "common/wire/BinArchive.h"

namespace qvconsole {

namespace {

// Each byte is widened to unsigned before the shift, since a top byte of 0x80 or more shifted by
// 24 would not fit an int. Four bytes FF give -1.
std::int32_t LoadLe32(const std::uint8_t* p)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                                     (static_cast<std::uint32_t>(p[2]) << 16) |
                                     (static_cast<std::uint32_t>(p[3]) << 24));
}

std::int16_t LoadLe16(const std::uint8_t* p)
{
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

void StoreLe32(std::uint8_t* p, std::int32_t v)
{
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(u >> (8 * i));
}

void StoreLe16(std::uint8_t* p, std::int16_t v)
{
    const auto u = static_cast<std::uint16_t>(v);
    p[0] = static_cast<std::uint8_t>(u);
    p[1] = static_cast<std::uint8_t>(u >> 8);
}

} // namespace

TBoxRxStatus::~TBoxRxStatus()
{
    Clear();
}

void TBoxRxStatus::Clear()
{
    m_lstRecs.clear();
}

std::int32_t TBoxRxStatus::CounterAt(int index) const
{
    if (index < 0 || index >= kCounterCount)
        return 0;
    // Each counter takes four bytes, so index 2 reads bytes 8 to 11.
    return LoadLe32(m_abCounters.data() + 4 * index);
}

void TBoxRxStatus::Serialize(qvwire::CBinArchive& ar)
{
    if (ar.IsStoring()) {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        ar.WriteInt32(1);
        ar.WriteInt32(local.tm_year + 1900);
        ar.WriteInt32(local.tm_mon + 1);
        ar.WriteInt32(m_nValue0);
        ar.WriteUInt32(m_dwUpBytes);
        ar.WriteUInt32(m_dwDownBytes);
        ar.WriteRaw(m_abCounters.data(), static_cast<int>(m_abCounters.size()));
        for (const auto& text : m_strText)
            ar.WriteString(text);
        // Stands where the loader expects the result code; it reads the records only when this is
        // 0.
        ar.WriteInt32(0);
        ar.WriteInt32(static_cast<std::int32_t>(m_lstRecs.size()));
        for (const auto& rec : m_lstRecs) {
            std::uint8_t bytes[TRxStatusRec::kBytes];
            StoreLe32(bytes, rec->m_tmTime);
            StoreLe16(bytes + 4, rec->m_wValue1);
            StoreLe16(bytes + 6, rec->m_wValue2);
            StoreLe32(bytes + 8, rec->m_nValue);
            ar.WriteRaw(bytes, TRxStatusRec::kBytes);
        }
        return;
    }

    // The header is read aside first, so that a reply cut inside it leaves the old figures.
    std::int32_t version = 1;
    ar.ReadInt32(version);
    if (ar.HasReadFailure())
        return;
    std::int32_t skipped = 0;
    ar.ReadInt32(skipped);  // year
    ar.ReadInt32(skipped);  // month
    std::int32_t value0 = 0;
    std::uint32_t up = 0;
    std::uint32_t down = 0;
    ar.ReadInt32(value0);
    ar.ReadUInt32(up);
    ar.ReadUInt32(down);
    std::array<std::uint8_t, 64> counters{};
    std::string texts[3];
    // A version of 0 or less carries neither counters nor texts, so the old ones are kept in that
    // case.
    if (version > 0) {
        ar.ReadRaw(counters.data(), static_cast<int>(counters.size()));
        for (auto& text : texts)
            ar.ReadString(text);
    }
    std::int32_t result = 0;
    ar.ReadInt32(result);
    // Last way out with the object unchanged; from here on the new figures replace the old.
    if (ar.HasReadFailure())
        return;

    Clear();
    m_nValue0 = value0;
    m_dwUpBytes = up;
    m_dwDownBytes = down;
    if (version > 0) {
        m_abCounters = counters;
        for (int i = 0; i < 3; ++i)
            m_strText[i] = std::move(texts[i]);
    }
    // The list was already cleared, so a non-zero result leaves new figures and no records.
    if (result != 0)
        return;
    std::int32_t count = 0;
    ar.ReadInt32(count);
    // The count comes from the archive: a negative one gives no turns, and one that is too large
    // ends at the first short read, keeping the whole records read so far.
    for (std::int32_t i = 0; i < count && !ar.HasReadFailure(); ++i) {
        std::uint8_t bytes[TRxStatusRec::kBytes];
        if (ar.ReadRaw(bytes, TRxStatusRec::kBytes) != TRxStatusRec::kBytes)
            break;
        auto rec = std::make_unique<TRxStatusRec>();
        rec->m_tmTime = LoadLe32(bytes);
        rec->m_wValue1 = LoadLe16(bytes + 4);
        rec->m_wValue2 = LoadLe16(bytes + 6);
        rec->m_nValue = LoadLe32(bytes + 8);
        m_lstRecs.push_back(std::move(rec));
    }
}

} // namespace qvconsole
