/*
 * Decodes the data blocks of device replies into lists of records. Each reader wraps its block in
 * a ReplyReader, takes the leading word, and in some replies stops with Refused if that word is
 * not acceptable. It then reads the count and lets Records load entries until the count is reached
 * or a read fails. Finish turns such a failure into Short, so the fields need no check of their
 * own.
 */
#include "common/wire/DeviceReplyRecords.h"

#include "common/wire/BinArchive.h"
#include "common/wire/RecordTime.h"

#include <climits>

namespace qvwire {

// The wide flag goes only to the time; the amplitude is stored the same way in both forms.
void TJitterRecord::Serialize(CBinArchive& ar, bool wide)
{
    SerializeRecordTime(ar, m_nTime, wide);
    ar.Serialize(m_nAmplitude);
}

void TSwrSample::Serialize(CBinArchive& ar)
{
    ar.Serialize(m_nTime);
    ar.Serialize(m_nState);
}

void TEzAppListItem::Serialize(CBinArchive& ar)
{
    ar.Serialize(m_strName);
    ar.Serialize(m_nFlags);
    ar.Serialize(m_strDesc);
    ar.Serialize(m_strAid);
    // The byte must still be consumed, or the next entry's name would start one byte early.
    std::uint8_t unused = 0;
    ar.Serialize(unused);
}

namespace {

// A load archive over a reply's data block; blocks beyond INT_MAX read as empty.
class ReplyReader {
public:
    ReplyReader(const void* data, std::size_t length)
        : m_ar(CBinArchive::kLoad, data, length > INT_MAX ? 0 : static_cast<int>(length))
    {
    }
    CBinArchive& ar() { return m_ar; }

    std::int32_t Int32()
    {
        // Starting from 0 means that a failed read which stores nothing yields 0: a missing result
        // word then does not count as a refusal, a missing count gives no records, and Finish
        // reports Short.
        std::int32_t v = 0;
        m_ar.ReadInt32(v);
        return v;
    }

    // Reads count records, each appended before it is loaded, so a short block leaves a
    // zero-filled last record. Stops at the first read failure: a count from outside
    // never makes more records than the data can start.
    template <class T, class Load>
    void Records(TReplyList<T>& list, std::int32_t count, Load load)
    {
        // With a count of 1000 but 20 bytes of 8-byte TSwrSample data, two samples load fully, the
        // third gets only its time, and the loop ends with three records. A zero or negative count
        // loads none.
        for (std::int32_t i = 0; i < count && !m_ar.HasReadFailure(); ++i) {
            list.records.emplace_back();
            load(list.records.back());
        }
    }

    // Only a failed read makes a list Short; bytes left over after the last record are ignored.
    // The reference is to the reader's local list, which the reader then returns by value.
    template <class T>
    TReplyList<T>& Finish(TReplyList<T>& list)
    {
        if (list.status == ReplyStatus::Ok && m_ar.HasReadFailure())
            list.status = ReplyStatus::Short;
        return list;
    }

private:
    CBinArchive m_ar;
};

} // namespace

TReplyList<CLogObject> ReadLogReply(const void* data, std::size_t length, bool wide)
{
    TReplyList<CLogObject> list;
    ReplyReader r(data, length);
    list.word = r.Int32();
    if (list.word != 0) {
        list.status = ReplyStatus::Refused;
        return list;
    }
    // The count is read as an argument, so it is taken from the block before the first record is
    // loaded.
    r.Records(list, r.Int32(), [&](CLogObject& rec) { rec.Serialize(r.ar(), wide); });
    return r.Finish(list);
}

TReplyList<TSwrSample> ReadSwrReply(const void* data, std::size_t length)
{
    TReplyList<TSwrSample> list;
    ReplyReader r(data, length);
    list.word = r.Int32();
    if (list.word != 0) {
        list.status = ReplyStatus::Refused;
        return list;
    }
    r.Records(list, r.Int32(), [&](TSwrSample& rec) { rec.Serialize(r.ar()); });
    return r.Finish(list);
}

TReplyList<TSoeRecord> ReadSoeReply(const void* data, std::size_t length, bool wide)
{
    TReplyList<TSoeRecord> list;
    ReplyReader r(data, length);
    list.word = r.Int32();
    if (list.word != 0) {
        list.status = ReplyStatus::Refused;
        return list;
    }
    r.Records(list, r.Int32(), [&](TSoeRecord& rec) { rec.Serialize(r.ar(), wide); });
    return r.Finish(list);
}

TReplyList<CCorvletECatch> ReadECatchReply(const void* data, std::size_t length)
{
    TReplyList<CCorvletECatch> list;
    ReplyReader r(data, length);
    std::uint32_t version = 0;
    r.ar().ReadUInt32(version);
    list.word = static_cast<std::int32_t>(version);
    // The comparison is unsigned, so a version word of 0xFFFFFFFF is refused too, although
    // list.word then shows it as -1.
    if (version > 1) {
        list.status = ReplyStatus::Refused;
        return list;
    }
    r.Records(list, r.Int32(), [&](CCorvletECatch& rec) {
        // The time stands ahead of the body and is not part of it. Reading it for version 0 would
        // swallow the first four bytes of the body.
        if (version == 1)
            r.ar().ReadInt32(rec.m_nTime);
        rec.Serialize(r.ar());
    });
    return r.Finish(list);
}

TReplyList<TJitterRecord> ReadJitterReply(const void* data, std::size_t length, bool wide)
{
    TReplyList<TJitterRecord> list;
    ReplyReader r(data, length);
    // Kept for the caller only: a value other than 0 does not stop the records from being read.
    list.word = r.Int32();
    r.Records(list, r.Int32(), [&](TJitterRecord& rec) { rec.Serialize(r.ar(), wide); });
    return r.Finish(list);
}

TReplyList<TMaintRecord> ReadMaintReply(const void* data, std::size_t length, bool wide)
{
    TReplyList<TMaintRecord> list;
    ReplyReader r(data, length);
    // The dropped reads here and before the count keep the position right: the result is at byte
    // 4, the count at byte 12 and the records start at byte 16.
    r.Int32();
    list.word = r.Int32();
    if (list.word != 0) {
        list.status = ReplyStatus::Refused;
        return list;
    }
    r.Int32();
    r.Records(list, r.Int32(), [&](TMaintRecord& rec) { rec.Serialize(r.ar(), wide); });
    return r.Finish(list);
}

TReplyList<TDxInfoRecord> ReadDxInfoReply(const void* data, std::size_t length)
{
    TReplyList<TDxInfoRecord> list;
    ReplyReader r(data, length);
    list.word = r.Int32();
    r.Records(list, r.Int32(), [&](TDxInfoRecord& rec) { rec.Serialize(r.ar()); });
    return r.Finish(list);
}

TReplyList<TDxDiagRecord> ReadDxDiagReply(const void* data, std::size_t length)
{
    TReplyList<TDxDiagRecord> list;
    ReplyReader r(data, length);
    list.word = r.Int32();
    std::uint32_t countWord = 0;
    r.ar().ReadUInt32(countWord);
    // A count word of 0x80000003 means three records with wide times. Masking off the flag also
    // keeps the count from turning negative.
    const bool wide = (countWord & 0x80000000u) != 0;
    const auto count = static_cast<std::int32_t>(countWord & 0x7FFFFFFFu);
    r.Records(list, count, [&](TDxDiagRecord& rec) { rec.Serialize(r.ar(), wide); });
    return r.Finish(list);
}

TReplyList<TEzAppListItem> ReadEzAppListReply(const void* data, std::size_t length)
{
    TReplyList<TEzAppListItem> list;
    ReplyReader r(data, length);
    std::uint8_t lead = 0;
    r.ar().ReadByte(lead);
    // The byte ends up in list.word as 0 to 255 and does not affect the status.
    list.word = lead;
    r.Records(list, r.Int32(), [&](TEzAppListItem& rec) { rec.Serialize(r.ar()); });
    return r.Finish(list);
}

} // namespace qvwire
