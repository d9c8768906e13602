#pragma once
// PortReplyBody: the reply to a port request (RM_CMD_PORT 601 from the platform, RT_CMD_PORT
// 102 and RT_CMD_TUNNEL_PORT 202 from a programming server):
//
//   string gateway SN | 16 bytes GUID | int32 sub-command | int32 code | string text |
//   PortDataBody (packed, raw length, stored length, bytes)
#include "common/sys/Guid.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qvporthub {

enum class PortReplyStatus {
    Ok,
    Empty,        // no payload
    Truncated,    // a field or the stored bytes run past the payload
    ZeroPacked,   // packed with a stored or raw length of 0
    TooLarge,     // packed with a raw length above PortDataBody::kMaxRawLength
    InflateFailed,
};

struct TPortReply {
    std::string sn;
    qvsys::TGuid guid;
    std::int32_t subCommand = 0;
    std::int32_t code = 0;
    std::string text;
    std::string data;      // unpacked (ReadLeavingPacked: packed data as stored)
    std::int32_t packedRaw = 0;  // ReadLeavingPacked: the raw length of data still packed
    int zlibError = 0;     // with InflateFailed
};

class PortReplyBody {
public:
    // Inflate room over the raw length: the platform session and the RT link differ.
    static constexpr std::size_t kPlatformSlack = 64;
    static constexpr std::size_t kRTSlack = 32;

    static PortReplyStatus Read(const void* payload, std::size_t length, std::string_view key,
                                std::size_t slack, TPortReply& out);
    // As Read, but packed data are left as stored, with their raw length in packedRaw, for
    // Unpack on another thread.
    static PortReplyStatus ReadLeavingPacked(const void* payload, std::size_t length, TPortReply& out);
    // Unscrambles (in place) and inflates a stored stream of the stated raw length; returns
    // the zlib result (Z_OK when out holds the data).
    static int Unpack(std::uint8_t* stream, std::size_t n, std::int32_t rawLength, std::string_view key,
                      std::size_t slack, std::string& out);
    // The raw length a reply states for its data when they are packed, read from the head
    // alone; 0 when they are raw or the head does not read.
    static std::int32_t PackedRawLength(const void* payload, std::size_t length);
};

} // namespace qvporthub
