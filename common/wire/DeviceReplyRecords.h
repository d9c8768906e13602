#pragma once
// The small records of device replies, and the readers of the reply data blocks that
// carry lists of records (the data of a TKMsg, already unpacked). The readers only
// decode: which list they replace or extend is the dispatcher's business.
#include "common/wire/CorvletECatch.h"
#include "common/wire/DxRecords.h"
#include "common/wire/LogObject.h"
#include "common/wire/MaintRecord.h"
#include "common/wire/SoeRecord.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qvwire {

class CBinArchive;

// One clock jump: time, amplitude.
struct TJitterRecord {
    std::int32_t m_nTime = 0;
    std::int32_t m_nAmplitude = 0;
    void Serialize(CBinArchive& ar, bool wide);
};

// One link-statistics sample, 8 bytes kept as they arrive: bit 0 module, bit 1 SIM,
// bit 2 PPP, bits 3-6 channels 1-4, bits 7-14 signal quality.
struct TSwrSample {
    std::int32_t m_nTime = 0;
    std::uint32_t m_nState = 0;
    void Serialize(CBinArchive& ar);
};

// One entry of an edge application list as the list reply carries it; the console's
// application record is built from these fields.
struct TEzAppListItem {
    std::string m_strName;
    std::int32_t m_nFlags = 0;
    std::string m_strDesc;
    std::string m_strAid;
    // name, flags, description, AID, then one byte that is read and not kept (stored as 0).
    void Serialize(CBinArchive& ar);
};

enum class ReplyStatus {
    Ok,
    Short,    // the data ended early: the records read are kept, the last one may be partial
    Refused,  // the leading result or version word rejects the reply
};

template <class T>
struct TReplyList {
    std::vector<T> records;
    ReplyStatus status = ReplyStatus::Ok;
    std::int32_t word = 0;   // the leading result or version word, where the reply has one
};

// 50001: int32 result (not 0: refused), int32 count, CLogObject records.
TReplyList<CLogObject> ReadLogReply(const void* data, std::size_t length, bool wide);
// 50003: int32 result (not 0: refused), int32 count, TSwrSample records.
TReplyList<TSwrSample> ReadSwrReply(const void* data, std::size_t length);
// 50006: int32 version (not 0: refused), int32 count, TSoeRecord records.
TReplyList<TSoeRecord> ReadSoeReply(const void* data, std::size_t length, bool wide);
// 50007: uint32 list version (above 1: refused), int32 count, records each led by an
// int32 time when the version is 1 (version 0: every time is 0).
TReplyList<CCorvletECatch> ReadECatchReply(const void* data, std::size_t length);
// 50013: int32 (not examined), int32 count, TJitterRecord records.
TReplyList<TJitterRecord> ReadJitterReply(const void* data, std::size_t length, bool wide);
// 50014: int32, int32 result, int32, int32 count, TMaintRecord records. A result other
// than 0 is `Refused` with no records (the page is still told, with its list emptied).
TReplyList<TMaintRecord> ReadMaintReply(const void* data, std::size_t length, bool wide);
// 50021: int32 (not examined), int32 count, TDxInfoRecord records.
TReplyList<TDxInfoRecord> ReadDxInfoReply(const void* data, std::size_t length);
// 50022: int32 (not examined), count word (low 31 bits the count, bit 31 the wide-time
// flag of these records), TDxDiagRecord records.
TReplyList<TDxDiagRecord> ReadDxDiagReply(const void* data, std::size_t length);
// 50030: one byte (not kept), int32 count, TEzAppListItem records.
TReplyList<TEzAppListItem> ReadEzAppListReply(const void* data, std::size_t length);

} // namespace qvwire
