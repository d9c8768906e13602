// Arbitrary bytes as a KMsg envelope (with and without extended headers) and as the data
// of every record reply. Messages that read whole are written again and must read back
// the same.
#include "common/wire/BinArchive.h"
#include "common/wire/DeviceReplyRecords.h"
#include "common/wire/KMsgEnvelope.h"
#include "common/wire/UxRecord.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace qvwire;

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// Writes what the first read gave with the same extended flag and reads it again. The first read's
// ok() is not asked for, so messages gathered before a failure are written too, and the second
// read must still succeed.
void RoundTrip(const KMsgReadResult& read, bool extended)
{
    // Room is reckoned ahead because an overflow counts as a failure below: 4 bytes for the count,
    // then 64 for a message's fixed part, its strings and data, and the packing slack. A message
    // with 10 bytes of strings and data adds 74 + kPackSlack.
    std::size_t size = 4;
    for (const auto& m : read.messages)
        size += 64 + m->m_strSN.size() + m->m_strExt.size() + m->m_strText.size() +
                m->m_strResult.size() + m->m_data.size() + KMsgEnvelope::kPackSlack;
    // Above 4 MiB the round trip is skipped, which also keeps the size within the int the archive
    // takes.
    if (size > (1u << 22))
        return;
    CBinArchive ar(static_cast<int>(size));
    KMsgEnvelope::WriteCount(ar, static_cast<std::int32_t>(read.messages.size()));
    for (const auto& m : read.messages)
        KMsgEnvelope::WriteMessage(ar, *m, extended);
    // Comes before the read, since a cut buffer would make the comparison meaningless.
    Check(!ar.HasOverflow());
    const KMsgReadResult again = KMsgEnvelope::Read(ar.Buffer(), ar.Length(), extended);
    Check(again.ok() && again.messages.size() == read.messages.size());
    for (std::size_t i = 0; i < again.messages.size(); ++i) {
        const TKMsg& a = *again.messages[i];
        const TKMsg& b = *read.messages[i];
        Check(a.m_strSN == b.m_strSN && a.m_nKind == b.m_nKind && a.m_nParam == b.m_nParam &&
              a.m_nParam2 == b.m_nParam2 && a.m_strText == b.m_strText && a.m_data == b.m_data &&
              a.m_nResult == b.m_nResult && a.m_strResult == b.m_strResult);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The same bytes are tried in both layouts.
    for (bool extended : {false, true}) {
        const KMsgReadResult read = KMsgEnvelope::Read(data, size, extended);
        RoundTrip(read, extended);
    }
    // The results are dropped from here on: these readers are run just for crashes and bad memory
    // access.
    for (bool wide : {false, true}) {
        ReadLogReply(data, size, wide);
        ReadSoeReply(data, size, wide);
        ReadJitterReply(data, size, wide);
        ReadMaintReply(data, size, wide);
    }
    ReadSwrReply(data, size);
    ReadECatchReply(data, size);
    ReadDxInfoReply(data, size);
    ReadDxDiagReply(data, size);
    ReadEzAppListReply(data, size);
    std::vector<TUxRecord> records;
    ReadUxRecordList(data, size, records);
    return 0;
}
