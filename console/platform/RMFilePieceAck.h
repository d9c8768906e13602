#pragma once
// RMFilePieceAck, the payload of RM_CMD_FILE_PIECE_ACK: 16-byte transfer GUID, int32 value,
// int32 piece index, int32 result (below 0: the receiver gives the transfer up), string text.
#include "common/sys/Guid.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qvconsole {

struct RMFilePieceAck {
    // Results of the receiving side.
    static constexpr std::int32_t kStored = 0;
    static constexpr std::int32_t kAlreadyHeld = 1;    // duplicate, or the transfer is complete
    static constexpr std::int32_t kRefused = -1;       // another transfer runs, or no place
    static constexpr std::int32_t kOtherTotal = -2;    // image byte count differs or is absurd
    static constexpr std::int32_t kFinishFailed = -3;  // all pieces came, but no file was written

    qvsys::TGuid guid;
    std::int32_t value = 0;
    std::int32_t index = 0;
    std::int32_t result = 0;
    std::string text;

    // False when the payload is too short for GUID, value, index and result.
    static bool Parse(const void* payload, std::size_t size, RMFilePieceAck& out);
    std::vector<std::uint8_t> BuildPayload() const;
};

} // namespace qvconsole
