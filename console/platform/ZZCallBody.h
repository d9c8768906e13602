#pragma once
// ZZCallBody: the payload of a ZZ_CMD_CALL frame, in both directions.
//
//   plain body (little-endian; text = uint32 byte count + bytes)
//     16 B call id (GUID, not read back) | i32 nSeq | i32 nReserved | text strReserved
//     | text strName | i32 nCode | i32 nMode | i32 nParam | i32 nSection | text strKey
//     | text strKey2 | i32 nResult | text strInfo | i32 blob length | blob bytes
//
//   packed body (flags bit 0): u32 plain length | u32 packed length | zlib stream
#include "common/sys/Guid.h"
#include "console/platform/ZZFnMsg.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Writes the plain body of a message; false when it cannot be written whole.
bool WriteZZCallBody(const TZZFnMsg& msg, const qvsys::TGuid& callId, std::vector<std::uint8_t>& out);

// Packs a body of kZZPackThreshold bytes or more in place and returns the flags word to
// send with it (kZZPackedFlag); a smaller body, or one that does not compress into
// length + 64 bytes, stays plain with flags 0.
std::uint32_t PackZZBody(std::vector<std::uint8_t>& body);

enum class ZZDecodeResult {
    Ok,
    BadPackedHeader, // a packed body without its two lengths, or a length of 0
    Oversize,        // the stated plain or packed length exceeds what the link accepts
    InflateFailed,   // the zlib stream is damaged
    SizeMismatch,    // the stream inflated to another size than stated
    ShortBody,       // the plain body ends inside a field
};

// Reads a received call body (packed when flags & kZZPackedMask) into out, every field
// but tRecv; the call id is skipped. On any result but Ok, out is left as a new message.
ZZDecodeResult DecodeZZCallBody(std::uint32_t flags, const std::uint8_t* data, std::size_t n,
                                TZZFnMsg& out);
// A short English name of a decode result, for log lines.
const char* ZZDecodeResultName(ZZDecodeResult result);
