#pragma once
// RMFileSendJob: the link window's running file send. The image is cut into prebuilt piece
// frames; the first one in the list is the piece in flight, sent again after the timeout.
#include "common/sys/Guid.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace qvconsole {

struct RMFileSendJob {
    struct Piece {
        std::int32_t index = 0;
        std::vector<std::uint8_t> frame; // the whole RPFrame, sent unchanged
    };

    qvsys::TGuid m_guid;
    std::int32_t m_nValue = 0;
    std::deque<Piece> m_lstPieces;
    std::string m_strSN;
    std::string m_strGuid;          // "{...}", 38 characters
    std::int32_t m_nTimeout = 60;   // seconds
    std::int64_t m_tmStart = 0;
    std::int64_t m_tmLastSend = 0;  // 0: no piece waits for its acknowledgement

    // Cuts an image into piece frames with a new GUID. A piece size of 0 or less means
    // 4000, a timeout of 0 or less 60 s. An empty image gives no pieces.
    void Split(std::int32_t timeout, std::int32_t pieceSize, std::int32_t value,
               const std::uint8_t* image, std::size_t length);
    // True while the piece in flight is younger than the timeout (clock set back: restarted).
    bool IsWaiting();
};

} // namespace qvconsole
