/*
 * Cuts an image into finished frames and keeps the time of the piece in flight. Split fills the
 * list under a fresh GUID; IsWaiting then tells the pacing code whether to hold back, using the
 * m_tmLastSend stamp that the sender sets and clears.
 */
#include "console/platform/RMFileSendJob.h"

#include "common/sys/Clock.h"
#include "console/platform/RMFileHead.h"
#include "console/platform/RMFilePiece.h"

#include <algorithm>

namespace qvconsole {

void RMFileSendJob::Split(std::int32_t timeout, std::int32_t pieceSize, std::int32_t value,
                          const std::uint8_t* image, std::size_t length)
{
    m_nValue = value;
    m_nTimeout = timeout > 0 ? timeout : kRMFileDefaultTimeout;
    m_tmStart = qvsys::Time64();
    m_guid = qvsys::TGuid::New();
    m_strGuid = m_guid.ToBraced();
    m_lstPieces.clear();
    if (image == nullptr || length == 0)
        return;
    const std::size_t size = static_cast<std::size_t>(pieceSize > 0 ? pieceSize : kRMFileDefaultPieceSize);
    // Rounds up: 10000 bytes at 4000 a piece give 13999 / 4000 = 3 pieces, the last of 2000 bytes.
    const std::size_t count = (length + size - 1) / size;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t offset = i * size;
        const std::size_t n = std::min(size, length - offset);
        Piece piece;
        piece.index = static_cast<std::int32_t>(i);
        // Each frame carries the full count and image size, so the receiver can open its job from
        // whichever piece arrives first.
        piece.frame = RMFilePiece::BuildFrame(m_guid, m_nValue, static_cast<std::int32_t>(count),
                                              piece.index, image + offset, static_cast<std::int32_t>(n),
                                              static_cast<std::uint32_t>(length));
        m_lstPieces.push_back(std::move(piece));
    }
}

bool RMFileSendJob::IsWaiting()
{
    if (m_tmLastSend == 0)
        return false;
    const std::int64_t now = qvsys::Time64();
    if (qvsys::SecondsSince(m_tmLastSend, now) < m_nTimeout)
        return true;
    // Not a pure query: clearing the stamp keeps the answer false until the next send sets it
    // again.
    m_tmLastSend = 0;
    return false;
}

} // namespace qvconsole
