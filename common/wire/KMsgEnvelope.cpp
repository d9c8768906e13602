/*
 * Turns messages into the bytes of a frame payload and back. A writer puts the count first, then
 * for each message the head and the data block, either through WriteCount and WriteMessage or in
 * one WriteRequest call. Read walks the same order and stops at the first message that fails,
 * since the next one starts only where this one ends. The bytes do not say whether the extended
 * header is present, so both ends must agree on it through the frame's sub-code.
 */
#include "common/wire/KMsgEnvelope.h"

#include "common/wire/BinArchive.h"
#include "common/wire/ZStream.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace qvwire {

namespace {

// Writes the unpacked length, the data length and the bytes. An unpacked length of 0 marks stored
// data, so a block that fails to pack can still go out plain and ReadMessage copies it as it is.
void WriteData(CBinArchive& ar, const void* data, std::int32_t length)
{
    if (length <= 0 || data == nullptr) {
        ar.WriteInt32(0);
        // Null data with a positive length must write 0, or the reader would take the bytes of the
        // next message as data.
        ar.WriteInt32(length <= 0 ? length : 0);
        return;
    }
    // 200 bytes go out plain; 201 are tried packed, and the result may take up to 233.
    if (length > KMsgEnvelope::kStoredMax) {
        std::string packed;
        if (KMsgEnvelope::Pack(data, static_cast<std::size_t>(length), packed)) {
            ar.WriteInt32(length);
            ar.WriteInt32(static_cast<std::int32_t>(packed.size()));
            ar.WriteRaw(packed.data(), static_cast<int>(packed.size()));
            return;
        }
        // Does not fit in length + 32 bytes: sent as is.
    }
    ar.WriteInt32(0);
    ar.WriteInt32(length);
    ar.WriteRaw(data, length);
}

// Everything of one message up to the data block.
void WriteHead(CBinArchive& ar, const std::string& sn, std::int32_t first, bool extended,
               const std::int32_t (&ext)[3], const std::string& extText, std::int32_t result,
               const std::string& resultText, std::int32_t kind, std::int32_t param,
               std::int32_t third, const std::string& text)
{
    ar.WriteStdString(sn);
    ar.WriteInt32(first);
    if (extended) {
        ar.WriteInt32(ext[0]);
        ar.WriteInt32(ext[1]);
        ar.WriteInt32(ext[2]);
        ar.WriteStdString(extText);
        ar.WriteInt32(result);
        ar.WriteStdString(resultText);
    }
    ar.WriteInt32(kind);
    ar.WriteInt32(param);
    ar.WriteInt32(third);
    ar.WriteStdString(text);
}

// Reads one message; on failure returns the status that ends the envelope.
KMsgReadStatus ReadMessage(CBinArchive& ar, bool extended, std::size_t unpackLimit, TKMsg& msg)
{
    ar.ReadStdString(msg.m_strSN);
    ar.ReadInt32(msg.m_nFirst);
    if (extended) {
        ar.ReadInt32(msg.m_nExt[0]);
        ar.ReadInt32(msg.m_nExt[2]);
        ar.ReadInt32(msg.m_nExt[3]);
        ar.ReadStdString(msg.m_strExt);
        ar.ReadInt32(msg.m_nResult);
        ar.ReadStdString(msg.m_strResult);
    }
    ar.ReadInt32(msg.m_nKind);
    ar.ReadInt32(msg.m_nParam);
    ar.ReadInt32(msg.m_nParam2);
    ar.ReadStdString(msg.m_strText);
    std::int32_t unpacked = 0;
    std::int32_t length = 0;
    ar.ReadInt32(unpacked);
    ar.ReadInt32(length);
    // This one test stands for the reads above, and length is used only after it.
    if (ar.HasReadFailure())
        return KMsgReadStatus::Truncated;
    if (length <= 0)
        return KMsgReadStatus::Ok;
    // Check before allocating: the count comes from outside.
    if (length > ar.Remaining()) {
        ar.Skip(length);   // sets the read-failure flag
        return KMsgReadStatus::Truncated;
    }
    // The address is taken before Skip moves the position past the block.
    const std::uint8_t* bytes = ar.Buffer() + ar.Position();
    ar.Skip(length);
    if (unpacked <= 0) {
        msg.m_data.assign(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
        return KMsgReadStatus::Ok;
    }
    // Tested before inflating, so the length a sender states cannot raise the output bound beyond
    // the limit plus kPackSlack.
    if (static_cast<std::size_t>(unpacked) > unpackLimit)
        return KMsgReadStatus::UnpackTooLarge;
    // The block must inflate to exactly the length it states.
    if (!KMsgEnvelope::Unpack(bytes, static_cast<std::size_t>(length),
                              static_cast<std::size_t>(unpacked), msg.m_data) ||
        msg.m_data.size() != static_cast<std::size_t>(unpacked)) {
        msg.m_data.clear();
        return KMsgReadStatus::UnpackFailed;
    }
    return KMsgReadStatus::Ok;
}

} // namespace

// Exactly `count` WriteMessage calls must follow, because Read takes this word as the number of
// messages to expect.
void KMsgEnvelope::WriteCount(CBinArchive& ar, std::int32_t count)
{
    ar.WriteInt32(count);
}

void KMsgEnvelope::WriteMessage(CBinArchive& ar, const TKMsg& msg, bool extended)
{
    // Slot 1 is left out: the three wire values are slots 0, 2 and 3, the ones ReadMessage fills.
    const std::int32_t ext[3] = {msg.m_nExt[0], msg.m_nExt[2], msg.m_nExt[3]};
    WriteHead(ar, msg.m_strSN, msg.m_nFirst, extended, ext, msg.m_strExt, msg.m_nResult,
              msg.m_strResult, msg.m_nKind, msg.m_nParam, msg.m_nParam2, msg.m_strText);
    WriteData(ar, msg.m_data.data(), msg.DataLength());
}

std::uint16_t KMsgEnvelope::WriteRequest(CBinArchive& ar, const std::string& sn,
                                         std::int32_t first, std::int32_t extValue,
                                         const std::string& extText, std::int32_t kind,
                                         std::int32_t param, std::int32_t third,
                                         const std::string& text, const void* data,
                                         std::int32_t dataLength, bool extended)
{
    const std::int32_t ext[3] = {0, 0, extValue};
    ar.WriteInt32(1);
    WriteHead(ar, sn, first, extended, ext, extText, 0, std::string(), kind, param, third, text);
    WriteData(ar, data, dataLength);
    return extended ? 1 : 0;
}

KMsgReadResult KMsgEnvelope::Read(const void* payload, std::size_t length, bool extended,
                                  std::size_t unpackLimit)
{
    KMsgReadResult result;
    // The archive takes an int length, so a payload the cast below could not represent is refused
    // first.
    if (length > static_cast<std::size_t>(INT_MAX)) {
        result.status = KMsgReadStatus::Truncated;
        return result;
    }
    CBinArchive ar(CBinArchive::kLoad, payload, static_cast<int>(length));
    // A count of 0 or less ends with no messages and status Ok.
    std::int32_t count = 0;
    ar.ReadInt32(count);
    if (ar.HasReadFailure()) {
        result.status = KMsgReadStatus::Truncated;
        return result;
    }
    // The count is not trusted for reserving: a message takes at least 28 bytes.
    for (std::int32_t i = 0; i < count; ++i) {
        // A fresh record for each pass keeps a half-read message out of the result; it is freed
        // when the loop breaks.
        auto msg = std::make_unique<TKMsg>();
        const KMsgReadStatus status = ReadMessage(ar, extended, unpackLimit, *msg);
        if (status != KMsgReadStatus::Ok) {
            result.status = status;
            break;
        }
        result.messages.push_back(std::move(msg));
    }
    return result;
}

bool KMsgEnvelope::Pack(const void* data, std::size_t length, std::string& out)
{
    out.clear();
    // zlib counts bytes in unsigned int, so the input plus the slack must stay within UINT_MAX.
    if (length > UINT_MAX - kPackSlack)
        return false;
    return ZDeflate(data, length, length + kPackSlack, out);
}

bool KMsgEnvelope::Unpack(const void* packed, std::size_t length, std::size_t unpackedLength,
                          std::string& out)
{
    out.clear();
    if (length > UINT_MAX || unpackedLength > UINT_MAX - kPackSlack)
        return false;
    // The slack lets a stream stated as 100 bytes yield up to 132, so a caller that needs the
    // exact size compares out.size(), as ReadMessage does.
    return ZInflate(packed, length, unpackedLength + kPackSlack, out) == Z_OK;
}

} // namespace qvwire
