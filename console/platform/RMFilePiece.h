#pragma once
// RMFilePiece, the payload of RM_CMD_FILE_PIECE: one piece of a transfer image.
//
//   0   16  transfer GUID (as it lies in memory)
//   16  4   int32 value
//   20  4   int32 piece count
//   24  4   int32 piece index, from 0
//   28  4   int32 piece length
//   32  n   piece bytes
//
// Header of its frame: sub-code 0, flags 0, value word = byte count of the whole image.
#include "common/sys/Guid.h"
#include "common/wire/RPFrame.h"
#include "console/platform/RMRequests.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qvconsole {

struct RMFilePiece {
    static constexpr std::size_t kFieldBytes = 32;

    qvsys::TGuid guid;
    std::int32_t value = 0;
    std::int32_t count = 0;
    std::int32_t index = 0;
    std::int32_t length = 0;
    const std::uint8_t* bytes = nullptr; // into the parsed payload; length bytes

    // False when the payload is shorter than the fields, or the piece length is negative or
    // runs past the payload.
    static bool Parse(const void* payload, std::size_t size, RMFilePiece& out);
    // The payload of a piece of `length` bytes.
    static std::vector<std::uint8_t> BuildPayload(const qvsys::TGuid& guid, std::int32_t value,
                                                  std::int32_t count, std::int32_t index,
                                                  const void* bytes, std::int32_t length);
    // The whole V1 frame, ready to be sent unchanged (value word = image byte count).
    static std::vector<std::uint8_t> BuildFrame(const qvsys::TGuid& guid, std::int32_t value,
                                                std::int32_t count, std::int32_t index,
                                                const void* bytes, std::int32_t length,
                                                std::uint32_t imageBytes);
};

} // namespace qvconsole
