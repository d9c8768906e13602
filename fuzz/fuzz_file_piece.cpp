// Arbitrary bytes as a file piece, a piece acknowledgement, a transfer image and packed file
// data, and as a stream of pieces into a receiver (no work folder, so nothing is written).
// Pieces and acknowledgements that parse are written again and must give the same bytes.
#include "console/platform/RMFileHead.h"
#include "console/platform/RMFilePiece.h"
#include "console/platform/RMFilePieceAck.h"
#include "console/platform/RMFileReceiver.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace qvconsole;

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

std::uint32_t Le32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    RMFilePiece piece;
    if (RMFilePiece::Parse(data, size, piece)) {
        const auto again = RMFilePiece::BuildPayload(piece.guid, piece.value, piece.count, piece.index,
                                                     piece.bytes, piece.length);
        Check(again.size() == RMFilePiece::kFieldBytes + std::size_t(piece.length));
        Check(std::memcmp(again.data(), data, again.size()) == 0);
    }

    RMFilePieceAck ack;
    if (RMFilePieceAck::Parse(data, size, ack)) {
        const auto again = ack.BuildPayload();
        RMFilePieceAck back;
        Check(RMFilePieceAck::Parse(again.data(), again.size(), back));
        Check(back.guid == ack.guid && back.value == ack.value && back.index == ack.index &&
              back.result == ack.result && back.text == ack.text);
    }

    TRMFileHead head;
    std::size_t offset = 0, length = 0;
    if (head.Read(data, size, offset, length))
        Check(offset + length <= size);
    std::vector<std::uint8_t> out;
    const int unpacked = TRMFileHead::UnpackData(data, size, out);
    Check(unpacked == TRMFileHead::kUnpackOk || out.empty());
    Check(out.size() <= std::size_t(kRMFileMaxBytes));

    // The input as consecutive piece frames: uint32 total, uint32 payload size, payload...
    CRMFileReceiver receiver(RMFileLinkHooks{});
    std::size_t at = 0;
    while (size - at >= 8) {
        const std::uint32_t total = Le32(data + at);
        const std::size_t n = std::min<std::size_t>(Le32(data + at + 4), size - at - 8);
        at += 8;
        receiver.OnFilePiece(total, data + at, n);
        at += n;
    }
    return 0;
}
