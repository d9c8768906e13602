// Sending a file in pieces: cutting, the frames, pacing by acknowledgement and timeout.
#include "common/sys/FakeClock.h"
#include "common/wire/RPFrameAssembler.h"
#include "console/platform/RMFilePiece.h"
#include "console/platform/RMFilePieceAck.h"
#include "console/platform/RMFileSender.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

namespace {

using qvconsole::CRMFileSender;
using qvconsole::RMFilePiece;
using qvconsole::RMFilePieceAck;
using qvconsole::RMFileSendJob;

// Counts up from 1 and wraps after 255 to 0. Pieces of 4000 bytes therefore start with 1, 161 and
// 65, which makes a swapped piece visible.
std::vector<std::uint8_t> Image(std::size_t n)
{
    std::vector<std::uint8_t> v(n);
    std::iota(v.begin(), v.end(), std::uint8_t(1));
    return v;
}

// Parses a frame the way the link reads it, so length word, CRC and markers are checked.
std::unique_ptr<qvwire::CRPFrame> ReadFrame(const std::vector<std::uint8_t>& bytes)
{
    qvwire::CRPFrameAssembler reader(nullptr, qvwire::ConsolePlatformReader());
    reader.Feed(bytes.data(), bytes.size());
    return reader.TakePlainFrame();
}

TEST(RMFileSendJob, SplitCutsPiecesIntoCheckedFrames)
{
    // The lengths cover a one-byte tail, an exact fit, an image smaller than a piece and an empty
    // image. A piece size of 0 must fall back to 4000.
    struct Case {
        std::size_t length;
        std::int32_t pieceSize;
        std::vector<std::int32_t> lengths;
    } cases[] = {
        {8001, 4000, {4000, 4000, 1}},
        {8000, 4000, {4000, 4000}},
        {8000, 0, {4000, 4000}},
        {3, 512, {3}},
        {0, 4000, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const auto image = Image(c.length);
        RMFileSendJob job;
        job.Split(0, c.pieceSize, 77, image.data(), image.size());
        // The timeout was passed as 0, which is replaced by 60 seconds.
        EXPECT_EQ(job.m_nTimeout, 60);
        // 32 hex digits, 4 hyphens and 2 braces.
        EXPECT_EQ(job.m_strGuid.size(), 38u);
        EXPECT_EQ(job.m_strGuid, job.m_guid.ToBraced());
        ASSERT_EQ(job.m_lstPieces.size(), c.lengths.size());
        std::vector<std::uint8_t> joined;
        for (std::size_t i = 0; i < c.lengths.size(); ++i) {
            const auto& frame = job.m_lstPieces[i].frame;
            const std::int32_t n = c.lengths[i];
            // A piece adds 60 bytes to its data: 32 for its own fields and 28 for the frame around
            // them. The length word leaves out 16 of these, so 4000 data bytes give a frame of
            // 4060 and a length word of 4044.
            EXPECT_EQ(frame.size(), std::size_t(60 + n));
            std::uint32_t lengthWord = 0;
            std::memcpy(&lengthWord, frame.data() + 4, 4);
            EXPECT_EQ(lengthWord, std::uint32_t(n + 44));
            auto parsed = ReadFrame(frame);
            ASSERT_TRUE(parsed);
            EXPECT_EQ(parsed->Header().command, qvconsole::RM_CMD_FILE_PIECE);
            EXPECT_EQ(parsed->Header().subCode, 0);
            EXPECT_EQ(parsed->Header().flags, 0u);
            // The header value is the length of the whole image and not of the piece, so it is the
            // same in each frame; the receiving side takes it as the total.
            EXPECT_EQ(parsed->Header().value, c.length);
            RMFilePiece piece;
            ASSERT_TRUE(RMFilePiece::Parse(parsed->Body().data(), parsed->Body().size(), piece));
            EXPECT_EQ(piece.guid, job.m_guid);
            EXPECT_EQ(piece.value, 77);
            EXPECT_EQ(piece.count, std::int32_t(c.lengths.size()));
            EXPECT_EQ(piece.index, std::int32_t(i));
            EXPECT_EQ(piece.length, n);
            joined.insert(joined.end(), piece.bytes, piece.bytes + n);
        }
        EXPECT_EQ(joined, image);
    }
}

TEST(RMFilePiece, ParseRefusesMalformedPayloads)
{
    const std::uint8_t bytes[5] = {1, 2, 3, 4, 5};
    auto payload = RMFilePiece::BuildPayload(qvsys::TGuid::New(), 1, 1, 0, bytes, 5);
    RMFilePiece piece;
    EXPECT_TRUE(RMFilePiece::Parse(payload.data(), payload.size(), piece));
    EXPECT_FALSE(RMFilePiece::Parse(payload.data(), payload.size() - 1, piece)); // length past the end
    // One byte short of the fixed fields: a guid of 16 bytes and four numbers of 4 bytes each.
    EXPECT_FALSE(RMFilePiece::Parse(payload.data(), 31, piece));
    const std::int32_t minus = -5;
    // The length is the last of the fixed fields, at offset 28. A negative one must be refused and
    // not turned into a huge unsigned size.
    std::memcpy(payload.data() + 28, &minus, 4);
    EXPECT_FALSE(RMFilePiece::Parse(payload.data(), payload.size(), piece));
}

// Drives a sender through its seam: sent frames and project-window lines are recorded.
struct SenderRig {
    // The clock comes before the scope that installs it, and both before the sender, so the sender
    // is destroyed first and the clock last.
    qvsys::CFakeClock clock{1700000000};
    qvsys::CScopedClock use{clock};
    std::vector<std::vector<std::uint8_t>> sent;
    std::vector<std::string> syncLines;
    CRMFileSender sender{qvconsole::RMFileLinkHooks{
        [this](const std::vector<std::uint8_t>& f) { sent.push_back(f); },
        {},
        [this](const std::string&, const std::string& text, const std::string&, int) { syncLines.push_back(text); },
        {},
        {}}};

    // Reads the index out of the bytes that were sent, not out of the job, so it shows what the
    // peer would see.
    std::int32_t SentIndex(std::size_t i)
    {
        auto frame = ReadFrame(sent.at(i));
        RMFilePiece piece;
        EXPECT_TRUE(frame && RMFilePiece::Parse(frame->Body().data(), frame->Body().size(), piece));
        return piece.index;
    }
    // The defaults match a send begun by Start: value 9 and the guid of the current job. Without
    // an explicit guid there must be a job to take it from.
    void Ack(std::int32_t index, std::int32_t result = 0, std::optional<qvsys::TGuid> guid = {},
             std::int32_t value = 9)
    {
        RMFilePieceAck ack;
        ack.guid = guid ? *guid : sender.Job()->m_guid;
        ack.value = value;
        ack.index = index;
        ack.result = result;
        const auto payload = ack.BuildPayload();
        sender.OnFilePieceAck(payload.data(), payload.size());
    }
    // The default length of 8001 makes three pieces, the last holding a single byte.
    void Start(std::size_t length = 8001, std::int32_t timeout = 30)
    {
        const auto image = Image(length);
        std::string text;
        ASSERT_EQ(sender.StartFileSend("SN1", 9, 4000, timeout, image.data(), image.size(), text), 0);
    }
};

TEST(RMFileSender, EachPieceWaitsForItsAcknowledgement)
{
    SenderRig rig;
    const auto image = Image(8001);
    std::string text;
    ASSERT_EQ(rig.sender.StartFileSend("SN1", 9, 4000, 30, image.data(), image.size(), text), 0);
    EXPECT_EQ(text, "***请求:开始启动拆包传输,拆包数量:3");

    rig.sender.OnPaceTick();
    // The second tick must send nothing, because piece 0 is neither acknowledged nor timed out.
    rig.sender.OnPaceTick();
    ASSERT_EQ(rig.sent.size(), 1u);
    EXPECT_EQ(rig.sent[0], rig.sender.Job()->m_lstPieces.front().frame);

    rig.Ack(1);             // not the piece in flight: ignored
    rig.Ack(0, 0, {}, 10);  // another value: ignored
    rig.sender.OnPaceTick();
    EXPECT_EQ(rig.sent.size(), 1u);

    // Each acknowledgement only releases the next piece; the tick after it does the sending. After
    // the answer for piece 2 nothing is left, so that tick ends the send.
    for (std::int32_t i = 0; i < 3; ++i) {
        rig.Ack(i);
        rig.sender.OnPaceTick();
        if (i < 2) {
            EXPECT_EQ(rig.SentIndex(rig.sent.size() - 1), i + 1);
        }
    }
    EXPECT_EQ(rig.sent.size(), 3u);
    EXPECT_FALSE(rig.sender.IsSending()); // the tick after the last acknowledgement ends it
    // Two ignored acknowledgements and three accepted ones: the line is written before it is
    // decided whether an answer counts.
    EXPECT_EQ(rig.syncLines.size(), 5u);
    EXPECT_EQ(rig.syncLines.back(), "平台接收响应,Index=2");
}

TEST(RMFileSender, UnacknowledgedPieceIsSentAgainAfterTheTimeout)
{
    SenderRig rig;
    rig.Start(8001, 30);
    rig.sender.OnPaceTick();
    // One second short of the timeout nothing happens. At exactly 30 seconds the piece goes again,
    // so the limit itself counts as expired.
    rig.clock.AdvanceSeconds(29);
    rig.sender.OnPaceTick();
    EXPECT_EQ(rig.sent.size(), 1u);
    rig.clock.AdvanceSeconds(1);
    rig.sender.OnPaceTick();
    ASSERT_EQ(rig.sent.size(), 2u);
    EXPECT_EQ(rig.sent[1], rig.sent[0]);

    // A clock set back restarts the wait instead of stalling it.
    rig.clock.SetTime64(1600000000);
    // This tick sees a time before the last send and takes it as the new start of the wait, so the
    // piece goes again 30 seconds later. Measured from the old send time, the wait would last some
    // 100 million seconds.
    rig.sender.OnPaceTick();
    rig.clock.AdvanceSeconds(29);
    rig.sender.OnPaceTick();
    EXPECT_EQ(rig.sent.size(), 2u);
    rig.clock.AdvanceSeconds(1);
    rig.sender.OnPaceTick();
    EXPECT_EQ(rig.sent.size(), 3u);
}

TEST(RMFileSender, RefusalOrForeignGuidEndsTheSend)
{
    {
        SenderRig rig;
        rig.Start();
        rig.sender.OnPaceTick();
        // A negative result means the platform refused the piece, and the send is given up without
        // a retry.
        rig.Ack(0, -3);
        EXPECT_FALSE(rig.sender.IsSending());
    }
    {
        SenderRig rig;
        rig.Start();
        rig.sender.OnPaceTick();
        // The result says success, but the guid belongs to another transfer. Unlike a wrong index
        // or value, which is ignored, this ends the send.
        rig.Ack(0, 0, qvsys::TGuid::New());
        EXPECT_FALSE(rig.sender.IsSending());
    }
    {
        // A payload too short for its fields changes nothing.
        SenderRig rig;
        rig.Start();
        const std::uint8_t junk[20] = {};
        rig.sender.OnFilePieceAck(junk, sizeof junk);
        rig.sender.OnFilePieceAck(nullptr, 0);
        EXPECT_TRUE(rig.sender.IsSending());
    }
}

TEST(RMFileSender, SecondStartIsRefusedAndLeavesTheRunningSend)
{
    SenderRig rig;
    rig.Start(8001);
    // The tick sets the time of the last send, so the final check can tell the running job from
    // one that was begun afresh with a time of 0.
    rig.sender.OnPaceTick();
    const qvsys::TGuid guid = rig.sender.Job()->m_guid;
    const auto other = Image(10);
    std::string text = "old";
    EXPECT_EQ(rig.sender.StartFileSend("SN2", 1, 4000, 60, other.data(), other.size(), text), -1);
    EXPECT_EQ(rig.sender.Job()->m_guid, guid);
    EXPECT_EQ(rig.sender.Job()->m_strSN, "SN1");
    EXPECT_EQ(rig.sender.Job()->m_lstPieces.size(), 3u);
    EXPECT_NE(rig.sender.Job()->m_tmLastSend, 0);
}

TEST(RMFileSender, EmptyImageEndsAtTheNextTick)
{
    SenderRig rig;
    std::string text;
    // An empty image is accepted and no data pointer is needed for it. With no piece to wait for,
    // the first tick already finds the send finished.
    ASSERT_EQ(rig.sender.StartFileSend("SN1", 1, 4000, 60, nullptr, 0, text), 0);
    EXPECT_EQ(text, "***请求:开始启动拆包传输,拆包数量:0");
    rig.sender.OnPaceTick();
    EXPECT_FALSE(rig.sender.IsSending());
    EXPECT_TRUE(rig.sent.empty());
}

} // namespace
