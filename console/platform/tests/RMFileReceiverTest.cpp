// Receiving a file in pieces: order, duplicates, foreign transfers, damaged images and
// names from the peer that must not leave the work folder.
#include "console/platform/RMFilePiece.h"
#include "console/platform/RMFilePieceAck.h"
#include "console/platform/RMFileReceiver.h"
#include "testpeers/FakePlatformFiles.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

using qvconsole::CRMFileReceiver;
using qvconsole::RMFilePiece;
using qvconsole::RMFilePieceAck;
using qvpeers::BuildFakeFileImage;
using qvpeers::FakePackMode;
namespace fs = std::filesystem;

// The i / 100 term shifts the pattern every hundred bytes, so pieces joined in the wrong order do
// not compare equal. At 9000 bytes, the largest size used here, values stay at or below 89 + 12 =
// 101 and the cast loses nothing.
std::vector<std::uint8_t> Data(std::size_t n)
{
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<std::uint8_t>((i * 7) % 13 + (i / 100));
    return v;
}

// A file that is missing or cannot be opened reads as an empty vector, so comparing with non-empty
// data also proves that the file exists.
std::vector<std::uint8_t> ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Work folder on disk, a receiver and every acknowledgement it answers.
struct ReceiverRig {
    // The folder and both lists are declared before the receiver whose hooks use them, so they are
    // destroyed after it. Those hooks capture this, so a rig must not be copied or moved.
    qvtest::TempDir dir;
    std::vector<RMFilePieceAck> acks;
    std::vector<std::string> syncLines;
    // The hooks are given by position: raw frames (unused when receiving), framed answers,
    // synchronisation lines, one left empty, and the work folder.
    CRMFileReceiver receiver{qvconsole::RMFileLinkHooks{
        {},
        [this](std::uint16_t command, std::uint16_t sub, std::uint32_t value, const std::vector<std::uint8_t>& p) {
            // The frame header of an answer carries nothing about the piece. Guid, value, index
            // and result all travel in the payload, which is parsed back here.
            EXPECT_EQ(command, qvconsole::RM_CMD_FILE_PIECE_ACK);
            EXPECT_EQ(sub, 0);
            EXPECT_EQ(value, 0u);
            RMFilePieceAck ack;
            EXPECT_TRUE(RMFilePieceAck::Parse(p.data(), p.size(), ack));
            acks.push_back(ack);
        },
        [this](const std::string&, const std::string& text, const std::string&, int) { syncLines.push_back(text); },
        {},
        [this] { return dir.path(); }}};

    // One guid for the whole rig, so that several Send calls continue the same transfer unless a
    // test passes another guid.
    qvsys::TGuid guid = qvsys::TGuid::New();

    // Sends the pieces of an image by index; returns the result of the last one.
    std::int32_t Send(const std::vector<std::uint8_t>& image, std::size_t pieceSize, const std::vector<int>& order,
                      std::optional<qvsys::TGuid> other = {}, std::optional<std::uint32_t> total = {})
    {
        // Rounds up, so a shorter tail still counts as a piece: 9 bytes in pieces of 4 make 3.
        const int count = static_cast<int>((image.size() + pieceSize - 1) / pieceSize);
        for (int i : order) {
            const std::size_t from = i * pieceSize;
            // The last piece takes what is left. An index in order must lie below count, because
            // for a larger one the unsigned subtraction could wrap and the payload would read past
            // the image.
            const std::size_t n = std::min(pieceSize, image.size() - from);
            const auto payload = RMFilePiece::BuildPayload(other ? *other : guid, 4, count, i,
                                                           image.data() + from, static_cast<std::int32_t>(n));
            // The total travels beside the payload, as the frame's value does on the link. Passing
            // another total makes a piece disagree with the transfer it belongs to.
            receiver.OnFilePiece(total ? *total : static_cast<std::uint32_t>(image.size()), payload.data(), payload.size());
        }
        // 99 stands for no answer so far. With an empty order the result is that of an earlier
        // call, if there was one.
        return acks.empty() ? 99 : acks.back().result;
    }
    fs::path File(const char* sn, const char* name) const { return dir.path() / sn / name; }
};

// The pieces go out in two calls, so the state can be checked while one is still outstanding and
// again once the last gap is filled.
TEST(RMFileReceiver, PiecesInAnyOrderWriteTheFileByteIdentical)
{
    for (FakePackMode mode : {FakePackMode::Plain, FakePackMode::Sha256, FakePackMode::Md5}) {
        SCOPED_TRACE(static_cast<int>(mode));
        ReceiverRig rig;
        const auto data = Data(9000);
        const auto image = BuildFakeFileImage("GW01", "proj.db", data, mode);
        // A third of the image rounded up, so that three pieces cover it: 10 bytes would give 4, 4
        // and 2.
        const std::size_t pieceSize = (image.size() + 2) / 3;
        // The tail comes first, so the receiver has to place it by index and cannot append pieces
        // as they arrive. Being stored does not mean being complete: the target file must not
        // exist yet.
        EXPECT_EQ(rig.Send(image, pieceSize, {2, 0}), RMFilePieceAck::kStored);
        EXPECT_TRUE(rig.receiver.IsReceiving());
        EXPECT_FALSE(fs::exists(rig.File("GW01", "proj.db")));
        EXPECT_EQ(rig.Send(image, pieceSize, {1}), RMFilePieceAck::kStored);
        EXPECT_FALSE(rig.receiver.IsReceiving());
        EXPECT_EQ(ReadAll(rig.File("GW01", "proj.db")), data);
        ASSERT_EQ(rig.acks.size(), 3u);
        EXPECT_EQ(rig.acks[0].index, 2);
        EXPECT_EQ(rig.acks[2].index, 1);
        EXPECT_EQ(rig.acks[2].guid, rig.guid);
        EXPECT_EQ(rig.acks[2].value, 4);
        EXPECT_EQ(rig.acks[2].text, "");
        ASSERT_EQ(rig.syncLines.size(), 1u);
        // The line names the piece that completed the transfer, here index 1, and not the highest
        // index. It is written once per transfer, not once per piece.
        EXPECT_EQ(rig.syncLines[0], "平台文件同步:传输完成. File=proj.db,SID=" + rig.guid.ToBraced() + ",Index=1");
        // Nothing but the file is left behind.
        EXPECT_EQ(std::distance(fs::directory_iterator(rig.dir.path() / "GW01"), fs::directory_iterator()), 1);
    }
}

TEST(RMFileReceiver, DuplicateAndForeignPiecesGetTheirAnswers)
{
    ReceiverRig rig;
    const auto data = Data(5000);
    const auto image = BuildFakeFileImage("GW01", "a.bin", data, FakePackMode::Plain);
    // The test relies on exactly three pieces, so the image has to be between 4001 and 6000 bytes
    // long.
    const std::size_t pieceSize = 2000;
    EXPECT_EQ(rig.Send(image, pieceSize, {0}), RMFilePieceAck::kStored);
    EXPECT_EQ(rig.Send(image, pieceSize, {0}), RMFilePieceAck::kAlreadyHeld);
    // A piece with another guid is refused while a transfer runs. It neither replaces the running
    // transfer nor adds to it.
    EXPECT_EQ(rig.Send(image, pieceSize, {1}, qvsys::TGuid::New()), RMFilePieceAck::kRefused);
    // Here the guid is right but the announced total is one byte off, which has a result of its
    // own.
    EXPECT_EQ(rig.Send(image, pieceSize, {1}, {}, std::uint32_t(image.size() + 1)), RMFilePieceAck::kOtherTotal);
    // Of the four pieces sent so far only the first was kept, so the transfer can still be
    // finished by the next call.
    EXPECT_EQ(rig.receiver.Job()->m_pieces.size(), 1u);
    EXPECT_EQ(rig.Send(image, pieceSize, {1, 2}), RMFilePieceAck::kStored);
    EXPECT_EQ(ReadAll(rig.File("GW01", "a.bin")), data);
    // The last piece again (its acknowledgement was lost): answered, no new transfer.
    EXPECT_EQ(rig.Send(image, pieceSize, {2}), RMFilePieceAck::kAlreadyHeld);
    // The transfer had already ended with piece 2, so the repeat was recognised without a running
    // job.
    EXPECT_FALSE(rig.receiver.IsReceiving());
}

TEST(RMFileReceiver, DamagedImageWritesNothingAndIsNotComplete)
{
    // Each kind of damage is paired with the text the peer must be given, so a failed digest and a
    // wrong count can be told apart.
    struct Case {
        FakePackMode mode;
        const char* text;
    } cases[] = {
        {FakePackMode::BadDigest, "文件校验失败!"},
        {FakePackMode::WrongCount, "文件解压错误!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ReceiverRig rig;
        const auto image = BuildFakeFileImage("GW01", "p.db", Data(3000), c.mode);
        EXPECT_EQ(rig.Send(image, 100, {}), 99); // nothing sent yet
        std::vector<int> all;
        // Yields the same indexes that Send counts by rounding up: an image of 250 bytes gives 0,
        // 1 and 2.
        for (std::size_t i = 0; i * 100 < image.size(); ++i)
            all.push_back(static_cast<int>(i));
        // The damage can only show once the image is whole, so the failure is expected in the
        // answer to the final piece.
        EXPECT_EQ(rig.Send(image, 100, all), RMFilePieceAck::kFinishFailed);
        EXPECT_EQ(rig.acks.back().text, c.text);
        EXPECT_FALSE(fs::exists(rig.File("GW01", "p.db")));
        // A repeat of the last piece gets the same refusal, never a success.
        EXPECT_EQ(rig.Send(image, 100, {all.back()}), RMFilePieceAck::kFinishFailed);
    }
}

// Both the gateway name and the file name come from the peer and become parts of a path, so each
// is tried with separators, parent steps and nothing at all. Drive and backslash forms must be
// refused on whatever system the test runs.
TEST(RMFileReceiver, NamesThatLeaveTheWorkFolderWriteNothing)
{
    struct Case {
        const char* sn;
        const char* name;
    } cases[] = {
        {"GW01", "../x"}, {"GW01", "a/b"}, {"..", "x"}, {"a/b", "x"}, {"GW01", ""}, {"", "x"},
        {"GW01", "c:x"}, {"GW01", "..\\x"}, {"GW01", "/etc/x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.sn) + " | " + c.name);
        // The work folder lies one level down so that an escape can be seen. With GW01 and ../x
        // the file would land in w/x, which the check for an empty folder finds; with .. and x it
        // would land beside w, which the final count finds.
        qvtest::TempDir outer;
        const fs::path work = outer.path() / "w";
        fs::create_directories(work);
        std::vector<RMFilePieceAck> acks;
        CRMFileReceiver receiver(qvconsole::RMFileLinkHooks{
            {},
            [&](std::uint16_t, std::uint16_t, std::uint32_t, const std::vector<std::uint8_t>& p) {
                RMFilePieceAck ack;
                RMFilePieceAck::Parse(p.data(), p.size(), ack);
                acks.push_back(ack);
            },
            {}, {}, [&] { return work; }});
        const auto image = BuildFakeFileImage(c.sn, c.name, Data(50), FakePackMode::Plain);
        // One piece holding the whole image, so the single answer already carries the result of
        // finishing the file.
        const auto payload = RMFilePiece::BuildPayload(qvsys::TGuid::New(), 1, 1, 0, image.data(),
                                                       static_cast<std::int32_t>(image.size()));
        receiver.OnFilePiece(static_cast<std::uint32_t>(image.size()), payload.data(), payload.size());
        ASSERT_EQ(acks.size(), 1u);
        EXPECT_EQ(acks[0].result, RMFilePieceAck::kFinishFailed);
        EXPECT_EQ(acks[0].text, "文件名称错误!");
        // Nothing at all was created, inside the work folder or beside it.
        EXPECT_TRUE(fs::is_empty(work));
        EXPECT_EQ(std::distance(fs::directory_iterator(outer.path()), fs::directory_iterator()), 1);
    }
}

TEST(RMFileReceiver, UnwritableTargetIsNotAcknowledgedAsComplete)
{
    // Tests may run as root, where permissions do not stop a write: the folder's place is
    // taken by a file, or the file's place by a folder.
    {
        ReceiverRig rig;
        // A plain file called GW01 keeps the gateway folder from being created.
        std::ofstream(rig.dir.path() / "GW01") << "not a folder";
        const auto image = BuildFakeFileImage("GW01", "p.db", Data(100), FakePackMode::Plain);
        // 4000 is more than this small image needs, so piece 0 completes it and the write is tried
        // at once.
        EXPECT_EQ(rig.Send(image, 4000, {0}), RMFilePieceAck::kFinishFailed);
        EXPECT_EQ(rig.acks.back().text, "文件写入错误!");
    }
    {
        ReceiverRig rig;
        fs::create_directories(rig.File("GW01", "p.db"));
        const auto image = BuildFakeFileImage("GW01", "p.db", Data(100), FakePackMode::Plain);
        EXPECT_EQ(rig.Send(image, 4000, {0}), RMFilePieceAck::kFinishFailed);
        // The folder in the way must survive, and nothing may be put inside it either.
        EXPECT_TRUE(fs::is_directory(rig.File("GW01", "p.db")));
        EXPECT_TRUE(fs::is_empty(rig.File("GW01", "p.db")));
    }
    {
        // No work folder yet (before a logon).
        std::vector<RMFilePieceAck> acks;
        // The last hook, which names the work folder, is left empty, so the receiver has to cope
        // with having nowhere to write.
        CRMFileReceiver receiver(qvconsole::RMFileLinkHooks{
            {},
            [&](std::uint16_t, std::uint16_t, std::uint32_t, const std::vector<std::uint8_t>& p) {
                RMFilePieceAck ack;
                RMFilePieceAck::Parse(p.data(), p.size(), ack);
                acks.push_back(ack);
            },
            {}, {}, {}});
        const auto image = BuildFakeFileImage("GW01", "p.db", Data(10), FakePackMode::Plain);
        const auto payload = RMFilePiece::BuildPayload(qvsys::TGuid::New(), 1, 1, 0, image.data(),
                                                       static_cast<std::int32_t>(image.size()));
        receiver.OnFilePiece(static_cast<std::uint32_t>(image.size()), payload.data(), payload.size());
        ASSERT_EQ(acks.size(), 1u);
        // Only the sign is checked: the peer must see a failure, whichever one it is.
        EXPECT_LT(acks[0].result, 0);
    }
}

TEST(RMFileReceiver, AbsurdCountsFromThePeerKeepNothing)
{
    ReceiverRig rig;
    const std::uint8_t bytes[8] = {};
    // The total goes to the receiver beside the payload, while count, index and length are packed
    // into it. With 101 pieces for 100 bytes at least one piece would have to be empty.
    struct Case {
        const char* name;
        std::int32_t count, index, length;
        std::uint32_t total;
        std::int32_t result;
    } cases[] = {
        {"total 0", 1, 0, 8, 0, RMFilePieceAck::kOtherTotal},
        {"total of 4 GiB", 1, 0, 8, 0xFFFFFFFFu, RMFilePieceAck::kOtherTotal},
        {"total above the largest image", 1, 0, 8, 0x1020000u, RMFilePieceAck::kOtherTotal},
        {"no pieces", 0, 0, 8, 100, RMFilePieceAck::kRefused},
        {"more pieces than bytes", 101, 0, 8, 100, RMFilePieceAck::kRefused},
        {"index past the count", 2, 2, 8, 100, RMFilePieceAck::kRefused},
        {"negative index", 2, -1, 8, 100, RMFilePieceAck::kRefused},
        {"piece larger than the image", 2, 0, 8, 4, RMFilePieceAck::kRefused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new guid for each case. If a bad piece had opened a transfer, the check on IsReceiving
        // below would show it.
        const auto payload = RMFilePiece::BuildPayload(qvsys::TGuid::New(), 1, c.count, c.index, bytes, c.length);
        rig.receiver.OnFilePiece(c.total, payload.data(), payload.size());
        ASSERT_FALSE(rig.acks.empty());
        EXPECT_EQ(rig.acks.back().result, c.result);
        EXPECT_FALSE(rig.receiver.IsReceiving());
    }
    // A later piece may not push the bytes past the announced total.
    auto first = RMFilePiece::BuildPayload(rig.guid, 1, 3, 0, bytes, 8);
    // Three pieces of 8 bytes against a total of 20: the first two bring 8 and then 16, and the
    // third would make 24, so it is refused and the count stays at 16.
    rig.receiver.OnFilePiece(20, first.data(), first.size());
    auto second = RMFilePiece::BuildPayload(rig.guid, 1, 3, 1, bytes, 8);
    rig.receiver.OnFilePiece(20, second.data(), second.size());
    auto third = RMFilePiece::BuildPayload(rig.guid, 1, 3, 2, bytes, 8);
    rig.receiver.OnFilePiece(20, third.data(), third.size());
    EXPECT_EQ(rig.acks.back().result, RMFilePieceAck::kRefused);
    EXPECT_EQ(rig.receiver.Job()->m_nBytesReceived, 16);

    // Malformed payloads are not answered.
    const std::size_t before = rig.acks.size();
    // One byte less leaves the length field at 8 with only 7 bytes behind it.
    third.resize(third.size() - 1);
    rig.receiver.OnFilePiece(20, third.data(), third.size());
    rig.receiver.OnFilePiece(20, nullptr, 0);
    EXPECT_EQ(rig.acks.size(), before);
}

} // namespace
