/*
 * Converts audit records to and from their archive bytes, singly or as a counted list. Store, Load
 * and StoredSize describe the same layout and must change together: the first two fix the field
 * order, and the third sizes the buffer BuildOplogWriteData allocates before storing. List reading
 * relies on the archive's failure flag to stop.
 */
#include "common/wire/UxRecord.h"

#include "common/wire/BinArchive.h"

#include <climits>

namespace qvwire {

void TUxRecord::Serialize(CBinArchive& ar)
{
    if (ar.IsStoring())
        Store(ar);
    else
        Load(ar);
}

void TUxRecord::Store(CBinArchive& ar) const
{
    ar.WriteInt32(0);   // version
    ar.WriteInt32(m_nTime);
    ar.WriteStdString(m_strAccount);
    ar.WriteStdString(m_strSource);
    ar.WriteInt32(m_nModule);
    ar.WriteInt32(m_nType);
    ar.WriteInt32(m_nLevel);
    // This order is the wire order and must match the list in Load; swapping two names would
    // exchange texts without any read failure.
    for (const std::string* text :
         {&m_strSN, &m_strName, &m_strDesc, &m_strTitle, &m_strContent, &m_strInfo, &m_strSpare})
        ar.WriteStdString(*text);
}

void TUxRecord::Load(CBinArchive& ar)
{
    // The version is not examined; an absent one fails the read like any field.
    std::int32_t version = 0;
    ar.ReadInt32(version);
    ar.ReadInt32(m_nTime);
    ar.ReadStdString(m_strAccount);
    ar.ReadStdString(m_strSource);
    ar.ReadInt32(m_nModule);
    ar.ReadInt32(m_nType);
    ar.ReadInt32(m_nLevel);
    for (std::string* text :
         {&m_strSN, &m_strName, &m_strDesc, &m_strTitle, &m_strContent, &m_strInfo, &m_strSpare})
        ar.ReadStdString(*text);
}

std::size_t TUxRecord::StoredSize() const
{
    // Gives 20 + 36 = 56 bytes for empty texts; a two-byte account alone makes it 58.
    std::size_t size = 5 * 4 + 9 * 4;   // version, time, three numbers; nine text counts
    for (const std::string* text : {&m_strAccount, &m_strSource, &m_strSN, &m_strName, &m_strDesc,
                                    &m_strTitle, &m_strContent, &m_strInfo, &m_strSpare})
        size += text->size();
    return size;
}

void WriteUxRecordList(CBinArchive& ar, const std::vector<TUxRecord>& records)
{
    ar.WriteInt32(static_cast<std::int32_t>(records.size()));
    for (const TUxRecord& rec : records)
        rec.Store(ar);
}

bool ReadUxRecordList(const void* data, std::size_t length, std::vector<TUxRecord>& records)
{
    records.clear();
    // A length that does not fit an int is passed as 0, so reading the count already fails and the
    // result is false with no records.
    CBinArchive ar(CBinArchive::kLoad, data, length > INT_MAX ? 0 : static_cast<int>(length));
    std::int32_t count = 0;
    ar.ReadInt32(count);
    // Nothing is reserved from the count; the loop ends at the first short read.
    for (std::int32_t i = 0; i < count && !ar.HasReadFailure(); ++i) {
        records.emplace_back();
        records.back().Load(ar);
    }
    return !ar.HasReadFailure();
}

std::string BuildOplogWriteData(const TUxRecord& record)
{
    // The extra 4 bytes hold the list count, written below as 1.
    const std::size_t size = 4 + record.StoredSize();
    // Too large for the archive's int size: the caller gets an empty string instead of a partial
    // record.
    if (size > INT_MAX)
        return std::string();
    CBinArchive ar(static_cast<int>(size));
    ar.WriteInt32(1);
    record.Store(ar);
    return std::string(ar.Payload());
}

} // namespace qvwire
