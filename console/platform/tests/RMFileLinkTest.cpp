// File transfers through the real link window logged on to the fake platform: pieces the
// platform sends reach the window's receiver and land in the working folder, and a send
// started on the window is paced out piece by piece on the window's clock.
#include "RMDispatcherFixture.h"

#include "common/text/StringFormat.h"
#include "console/platform/RMFileHead.h"
#include "console/platform/RMFilePieceAck.h"
#include "testpeers/FakePlatformFiles.h"

#include <fstream>
#include <iterator>

namespace rmdtest {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> Data(std::size_t n)
{
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<std::uint8_t>((i * 31) ^ (i >> 7));
    return v;
}

std::vector<std::uint8_t> ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

bool StartsWith(const std::string& s, const std::string& prefix)
{
    return s.compare(0, prefix.size(), prefix) == 0;
}

class RMFileLinkTest : public RMDispatcherSessionTest {
protected:
    void SetUp() override
    {
        RMDispatcherSessionTest::SetUp();
        if (HasFatalFailure())
            return;
        wnd.Logon("app", "user", "pw", "127.0.0.1", fake.Port());
        ASSERT_TRUE(qvtest::WaitFor([&] { return wnd.m_bLoggedOn == 1; }));
        // The device list, so that transfer lines find their gateway.
        wnd.OnPaceTimer(qvsys::Time64());
        ASSERT_TRUE(qvtest::WaitFor([&] { return Db().Boxes().size() == 2; }));
        ASSERT_EQ(fake.ConnIds().size(), 1u);
        conn = fake.ConnIds().front();
        work = App().m_strWorkDir;
        ASSERT_FALSE(work.empty());
    }

    std::size_t SyncLogsStartingWith(const std::string& prefix) const
    {
        return static_cast<std::size_t>(std::count_if(seams.syncLogs.begin(), seams.syncLogs.end(),
                                                      [&](const std::string& s) { return StartsWith(s, prefix); }));
    }

    qvpeers::CFakePlatformFiles files{fake};
    qvpeers::ConnId conn = 0;
    fs::path work;
};

TEST_F(RMFileLinkTest, PlatformSendsAFileOutOfOrderAndItIsWrittenUnderTheWorkFolder)
{
    const auto data = Data(12000);
    const auto image = qvpeers::BuildFakeFileImage("SN-A", "工程.db", data, qvpeers::FakePackMode::Sha256);
    const auto pieceSize = static_cast<std::int32_t>((image.size() + 2) / 3);
    const auto guid = qvpeers::CFakePlatformFiles::NewGuid();
    ASSERT_TRUE(files.SendFile(conn, guid, 6, image, pieceSize, {2, 0, 1}));
    ASSERT_TRUE(files.WaitForAcks(3));

    const auto acks = files.Acks();
    ASSERT_EQ(acks.size(), 3u);
    const int order[] = {2, 0, 1};
    for (std::size_t i = 0; i < acks.size(); ++i) {
        EXPECT_EQ(acks[i].guid, guid);
        EXPECT_EQ(acks[i].value, 6);
        EXPECT_EQ(acks[i].index, order[i]);
        EXPECT_EQ(acks[i].result, RMFilePieceAck::kStored);
    }
    EXPECT_EQ(ReadAll(work / "SN-A" / u8"工程.db"), data);
    EXPECT_FALSE(wnd.FileReceiver().IsReceiving());
    // The gateway's synchronisation window hears of the finished transfer.
    ASSERT_EQ(SyncLogsStartingWith("SN-A|平台文件同步:传输完成. File=工程.db,SID={"), 1u);
}

TEST_F(RMFileLinkTest, ConsoleSendsAFileAndALostAcknowledgementCostsOneTimeout)
{
    const auto data = Data(30000);
    const fs::path source = tmp.path() / "proj.db";
    std::ofstream(source, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    TRMFileHead head;
    head.Init();
    head.m_strSN = "SN-A";
    head.m_strFileName = "proj.db";
    std::vector<std::uint8_t> image;
    std::string text;
    ASSERT_EQ(head.Load(source, 1, false, image, text), 0);
    constexpr std::int32_t kPiece = 1024;
    const std::size_t count = (image.size() + kPiece - 1) / kPiece;
    ASSERT_GE(count, 2u);

    files.DropNextAcks(1);
    ASSERT_EQ(wnd.StartFileSend("SN-A", 1, kPiece, 30, image.data(), image.size(), text), 0);
    EXPECT_EQ(text, qvtext::FormatStdString("***请求:开始启动拆包传输,拆包数量:%d", static_cast<int>(count)));
    // A second send is refused while this one runs.
    std::string other;
    EXPECT_EQ(wnd.StartFileSend("SN-B", 2, kPiece, 30, image.data(), 10, other), -1);

    // The first piece leaves on a tick; its acknowledgement is lost, so nothing moves until
    // the timeout has passed on the window's clock.
    wnd.OnPaceTimer(qvsys::Time64());
    ASSERT_TRUE(files.WaitForPieces(1));
    clock.AdvanceSeconds(30);
    ASSERT_TRUE(qvtest::WaitFor([&] {
        wnd.OnPaceTimer(qvsys::Time64());
        return !wnd.FileSender().IsSending();
    }));

    ASSERT_TRUE(files.WaitForImage());
    EXPECT_EQ(*files.ReceivedImage(), image);
    const auto content = qvpeers::ReadFakeFileImage(image);
    ASSERT_TRUE(content);
    EXPECT_EQ(content->sn, "SN-A");
    EXPECT_EQ(content->data, data);
    // Piece 0 went twice, every other piece once, each a whole frame of this image.
    const auto pieces = files.ReceivedPieces();
    ASSERT_EQ(pieces.size(), count + 1);
    EXPECT_EQ(pieces[0].index, 0);
    EXPECT_EQ(pieces[1].index, 0);
    for (std::size_t i = 2; i < pieces.size(); ++i)
        EXPECT_EQ(pieces[i].index, static_cast<std::int32_t>(i - 1));
    for (const auto& p : pieces)
        EXPECT_EQ(p.imageBytes, image.size());
    EXPECT_EQ(SyncLogsStartingWith("SN-A|平台接收响应,Index="), count);

    // Done: the next send may start.
    EXPECT_EQ(wnd.StartFileSend("SN-B", 2, kPiece, 30, image.data(), 10, other), 0);
}

TEST_F(RMFileLinkTest, PeerNamesThatLeaveTheGatewayFolderAreRefusedAndWriteNothing)
{
    const struct {
        const char* sn;
        const char* name;
    } cases[] = {{"SN-A", "../x"}, {"..", "x"}, {"SN-A", "/tmp/x"}};
    std::size_t sent = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.sn) + " " + c.name);
        const auto image = qvpeers::BuildFakeFileImage(c.sn, c.name, Data(200), qvpeers::FakePackMode::Plain);
        ASSERT_TRUE(files.SendFile(conn, qvpeers::CFakePlatformFiles::NewGuid(), 3, image, 100000));
        ASSERT_TRUE(files.WaitForAcks(++sent));
        EXPECT_EQ(files.Acks().back().result, RMFilePieceAck::kFinishFailed);
        EXPECT_EQ(files.Acks().back().text, "文件名称错误!");
    }
    for (const auto& entry : fs::recursive_directory_iterator(tmp.path()))
        EXPECT_NE(entry.path().filename(), "x") << entry.path();
    EXPECT_FALSE(wnd.FileReceiver().IsReceiving());
}

} // namespace
} // namespace rmdtest
