#pragma once
// The payload of RM_CMD_KMSG frames, in both directions:
//
//   int32 count
//   per message:
//     string target SN, int32 first value
//     [extended header, only when the frame's sub-code is not 0:
//      int32, int32, int32, string, int32 result, string result text]
//     int32 kind, int32 parameter, int32 third value, string text
//     int32 unpacked length (0: stored as is), int32 data length, data bytes
//
// Data of more than 200 bytes is sent as a zlib stream (compress() format).
#include "common/wire/KMsg.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qvwire {

class CBinArchive;

enum class KMsgReadStatus {
    Ok,
    Truncated,      // the payload ended inside a message (or before the count said)
    UnpackFailed,   // a packed data block did not inflate within its stated length
    UnpackTooLarge, // a packed data block claims more bytes than the limit allows
};

struct KMsgReadResult {
    // Messages read before any failure, in order; these are still meant to be dispatched.
    std::vector<std::unique_ptr<TKMsg>> messages;
    KMsgReadStatus status = KMsgReadStatus::Ok;
    bool ok() const { return status == KMsgReadStatus::Ok; }
};

class KMsgEnvelope {
public:
    // Data up to this many bytes is stored as is; more is packed.
    static constexpr std::int32_t kStoredMax = 200;
    // Packed output may take at most this many bytes more than the input.
    static constexpr std::size_t kPackSlack = 32;
    // Largest unpacked data a reader accepts unless told otherwise: the frame limit of
    // the platform links, so a message never inflates beyond what a frame could carry.
    static constexpr std::size_t kDefaultUnpackLimit = 0x3000000;

    // Writes the count word of an envelope.
    static void WriteCount(CBinArchive& ar, std::int32_t count);

    // Writes one message from a record: every field, the extended header (ext values [0],
    // [2], [3], extended text, result, result text) only when `extended` is set.
    static void WriteMessage(CBinArchive& ar, const TKMsg& msg, bool extended);

    // The body the senders build: count 1, then one message whose extended header (when
    // `extended`) is 0, 0, extValue, extText, 0, "". `dataLength` 0 or less writes no
    // bytes (the length is written as given). Returns the frame sub-code to use
    // (1 with the extended header, else 0).
    static std::uint16_t WriteRequest(CBinArchive& ar, const std::string& sn, std::int32_t first,
                                      std::int32_t extValue, const std::string& extText,
                                      std::int32_t kind, std::int32_t param, std::int32_t third,
                                      const std::string& text, const void* data,
                                      std::int32_t dataLength, bool extended);

    // Reads every message of a received payload. `extended`: the frame's sub-code is not 0.
    // Stops at the first message that runs past the payload or fails to unpack; that
    // message is dropped, the ones before it are returned.
    static KMsgReadResult Read(const void* payload, std::size_t length, bool extended,
                               std::size_t unpackLimit = kDefaultUnpackLimit);

    // zlib compress() at the default level into at most length + kPackSlack bytes, on a
    // stream reused by the calling thread. False when it does not fit.
    static bool Pack(const void* data, std::size_t length, std::string& out);

    // Inflates a compress() stream that must end within unpackedLength + kPackSlack bytes.
    // `out` gets the bytes actually produced. False on a damaged, cut or oversized stream.
    static bool Unpack(const void* packed, std::size_t length, std::size_t unpackedLength,
                       std::string& out);
};

} // namespace qvwire
