#pragma once
// The operation record of the platform's audit trail, the same bytes from every program:
//
//   int32 version (0)  int32 time  text account  text source
//   int32 module  int32 type  int32 level
//   text SN  text name  text description  text title  text content  text info  text spare
//
// (56 bytes when every text is empty). The data of KMsg 6002 and 6003 is a record list:
// int32 count, then the records back to back.
#include <cstdint>
#include <string>
#include <vector>

namespace qvwire {

class CBinArchive;

struct TUxRecord {
    std::int32_t m_nTime = 0;      // signed seconds since 1970 (UTC)
    std::string m_strAccount;
    std::string m_strSource;       // source station
    std::int32_t m_nModule = 0;
    std::int32_t m_nType = 0;
    std::int32_t m_nLevel = 0;
    std::string m_strSN;           // gateway SN, empty when none
    std::string m_strName;         // gateway name
    std::string m_strDesc;         // gateway description
    std::string m_strTitle;
    std::string m_strContent;
    std::string m_strInfo;
    std::string m_strSpare;        // carried, never shown

    // Stores or loads by the archive's mode. Loading skips the version whatever its
    // value; a short archive leaves unread numbers as they were and unread texts empty.
    void Serialize(CBinArchive& ar);
    void Store(CBinArchive& ar) const;
    void Load(CBinArchive& ar);
    // Bytes Store writes.
    std::size_t StoredSize() const;

    bool operator==(const TUxRecord&) const = default;
};

// Record list: int32 count, then the records.
void WriteUxRecordList(CBinArchive& ar, const std::vector<TUxRecord>& records);

// Reads a record list from a KMsg's data. A count of 0 or less gives no records; a list
// that ends early keeps the records started (unread fields as in a new record) and stops
// at the first read failure. Returns false when the data ended early.
bool ReadUxRecordList(const void* data, std::size_t length, std::vector<TUxRecord>& records);

// The data of a 6002 write: a list of one record. The buffer is sized to the record, so a
// long text is never cut.
std::string BuildOplogWriteData(const TUxRecord& record);

} // namespace qvwire
