// File transfer end to end over a loopback socket against the fake platform: the console's
// sender and receiver on one side, the fake's piece handler and piece sender on the other.
#include "common/sys/FakeClock.h"
#include "common/wire/RPFrameAssembler.h"
#include "console/platform/RMFileHead.h"
#include "console/platform/RMFilePiece.h"
#include "console/platform/RMFilePieceAck.h"
#include "console/platform/RMFileReceiver.h"
#include "console/platform/RMFileSender.h"
#include "testpeers/FakePlatform.h"
#include "testpeers/FakePlatformFiles.h"
#include "tests/support/TestSupport.h"

#include <QTcpSocket>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

using namespace qvconsole;
namespace fs = std::filesystem;

// The first term repeats every 256 bytes and the second only after 32768, so no two stretches of
// the 30000 bytes used here line up and a misplaced piece is noticed.
std::vector<std::uint8_t> SampleBytes(std::size_t n)
{
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<std::uint8_t>((i * 31) ^ (i >> 7));
    return v;
}

// The link window's part in a transfer, reduced to a socket: frames in go to the receiver
// or the sender, frames out come from their hooks.
class FileLink {
public:
    // Sender and receiver each get their own set of hooks, all writing to the same socket. The
    // hooks and the readyRead handler hold this, so a link must stay where it was built.
    explicit FileLink(const fs::path& workDir)
        : m_sender(Hooks(workDir)), m_receiver(Hooks(workDir))
    {
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] { OnReadyRead(); });
    }
    bool Connect(int port)
    {
        m_socket.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
        return m_socket.waitForConnected(qvtest::PatientMs(30000));
    }
    CRMFileSender& Sender() { return m_sender; }
    int AcksIn() const { return m_acksIn; }

    // Paces until the send ends: a tick, then wait for the answer it causes.
    bool RunSend()
    {
        // The guard ends the loop after 100 rounds if the send never finishes; the return value
        // below then reports false.
        for (int guard = 0; guard < 100 && m_sender.IsSending(); ++guard) {
            // Taken before the tick, so an answer that is handled quickly still counts as new.
            const int before = m_acksIn;
            m_sender.OnPaceTick();
            // The last tick sends nothing and only ends the job, so there is no answer to wait
            // for. While the send goes on, a missing answer makes the run fail.
            if (m_sender.IsSending() && !qvtest::WaitFor([&] { return m_acksIn > before; }))
                return false;
        }
        return !m_sender.IsSending();
    }

private:
    RMFileLinkHooks Hooks(const fs::path& workDir)
    {
        RMFileLinkHooks h;
        // The sender's frames were already built when the image was split, so they are written as
        // they are. Answers arrive as bare payloads and get their header in the next hook.
        h.sendRawFrame = [this](const std::vector<std::uint8_t>& f) { Write(f); };
        h.sendFrame = [this](std::uint16_t command, std::uint16_t sub, std::uint32_t value,
                             const std::vector<std::uint8_t>& payload) {
            qvwire::RPFrameHeader header{command, sub, 0, value};
            Write(qvwire::BuildRPFrame(qvwire::RP_MARKERS_V1, header, payload.data(),
                                       static_cast<std::ptrdiff_t>(payload.size())));
        };
        // The path is captured by value because the hook is called long after the constructor's
        // argument may be gone.
        h.workDir = [workDir] { return workDir; };
        return h;
    }
    void Write(const std::vector<std::uint8_t>& bytes)
    {
        m_socket.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    }
    void OnReadyRead()
    {
        const QByteArray bytes = m_socket.readAll();
        m_reader.Feed(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        // One read may bring part of a frame or several at once. The loop takes the complete ones,
        // and the rest stays in the reader until more bytes come.
        while (auto frame = m_reader.TakePlainFrame()) {
            const auto& body = frame->Body();
            if (frame->Header().command == RM_CMD_FILE_PIECE) {
                // The total size of the image is found only in the frame header, so it is handed
                // over beside the body.
                m_receiver.OnFilePiece(frame->Header().value, body.data(), body.size());
            } else if (frame->Header().command == RM_CMD_FILE_PIECE_ACK) {
                m_sender.OnFilePieceAck(body.data(), body.size());
                // Counted after the sender has dealt with the answer, so once RunSend sees the new
                // count the next tick can already move on. Answers the sender ignores are counted
                // too.
                ++m_acksIn;
            }
        }
    }

    // The socket is declared ahead of the sender and receiver whose hooks write to it, so it is
    // destroyed after them.
    QTcpSocket m_socket;
    qvwire::CRPFrameAssembler m_reader{nullptr, qvwire::ConsolePlatformReader()};
    CRMFileSender m_sender;
    CRMFileReceiver m_receiver;
    int m_acksIn = 0;
};

// Members are destroyed in reverse order: the link first, then the file handler that refers to the
// platform, then the platform itself, and the folder last.
struct TransferRig {
    qvtest::TempDir dir;
    qvpeers::CFakePlatform fake;
    std::unique_ptr<qvpeers::CFakePlatformFiles> files;
    std::unique_ptr<FileLink> link;
    qvpeers::ConnId conn = 0;

    bool Start()
    {
        // FileLink speaks only the file commands and never logs on, so the platform must accept it
        // without.
        fake.SetRequireLogon(false);
        // Set up before the platform starts, so that it is in place before the first connection.
        files = std::make_unique<qvpeers::CFakePlatformFiles>(fake);
        if (!fake.Start())
            return false;
        // The work folder is only named here, not created; the receiver makes it when it writes
        // its first file.
        link = std::make_unique<FileLink>(dir.path() / "work");
        if (!link->Connect(fake.Port()) || !fake.WaitForConnections(1))
            return false;
        conn = fake.ConnIds().front();
        return true;
    }
};

TEST(RMFileTransfer, ConsoleSendsAFileThePlatformReassembles)
{
    TransferRig rig;
    ASSERT_TRUE(rig.Start());
    const auto data = SampleBytes(30000);
    std::ofstream(rig.dir.path() / "proj.db", std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    TRMFileHead head;
    head.Init();
    head.m_strSN = "GW01";
    head.m_strFileName = "proj.db";
    std::vector<std::uint8_t> image;
    std::string text;
    ASSERT_EQ(head.Load(rig.dir.path() / "proj.db", 1, true, image, text), 0);
    ASSERT_EQ(rig.link->Sender().StartFileSend("GW01", 1, 1024, 60, image.data(), image.size(), text), 0);

    ASSERT_TRUE(rig.link->RunSend());
    ASSERT_TRUE(rig.files->WaitForImage());
    // First the image must arrive unchanged, then its content must unpack to the bytes of the
    // source file, which covers both the transfer and the packing.
    EXPECT_EQ(*rig.files->ReceivedImage(), image);
    const auto content = qvpeers::ReadFakeFileImage(image);
    ASSERT_TRUE(content);
    EXPECT_EQ(content->data, data);
    // One frame per piece: nothing was sent twice.
    EXPECT_EQ(rig.files->ReceivedPieces().size(), (image.size() + 1023) / 1024);
}

TEST(RMFileTransfer, LostAcknowledgementCostsOneTimeout)
{
    // Time moves only when the test advances it, so a slow machine cannot cause an extra repeat
    // that would upset the count of pieces.
    qvsys::CFakeClock clock;
    qvsys::CScopedClock use(clock);
    TransferRig rig;
    ASSERT_TRUE(rig.Start());
    // Plain bytes are enough here, because the platform is only asked to join the pieces and not
    // to unpack them.
    const auto image = SampleBytes(2500);
    std::string text;
    ASSERT_EQ(rig.link->Sender().StartFileSend("GW01", 1, 1000, 30, image.data(), image.size(), text), 0);
    rig.files->DropNextAcks(1);

    rig.link->Sender().OnPaceTick();
    // Waits for the piece and not for its answer, which is dropped. The clock moves on only when
    // the first copy is known to have arrived.
    ASSERT_TRUE(rig.files->WaitForPieces(1));
    clock.AdvanceSeconds(30);
    ASSERT_TRUE(rig.link->RunSend()); // the first tick sends piece 0 again
    ASSERT_TRUE(rig.files->WaitForImage());
    EXPECT_EQ(*rig.files->ReceivedImage(), image);
    const auto pieces = rig.files->ReceivedPieces();
    // 2500 bytes in pieces of 1000 make three, and the repeat of piece 0 makes four.
    ASSERT_EQ(pieces.size(), 4u);
    EXPECT_EQ(pieces[0].index, 0);
    EXPECT_EQ(pieces[1].index, 0); // sent again
}

TEST(RMFileTransfer, PlatformSendsPiecesOutOfOrder)
{
    TransferRig rig;
    ASSERT_TRUE(rig.Start());
    const auto data = SampleBytes(12000);
    const auto image = qvpeers::BuildFakeFileImage("GW02", "工程.db", data, qvpeers::FakePackMode::Sha256);
    const std::int32_t pieceSize = static_cast<std::int32_t>((image.size() + 2) / 3);
    const auto guid = qvpeers::CFakePlatformFiles::NewGuid();
    ASSERT_TRUE(rig.files->SendFile(rig.conn, guid, 6, image, pieceSize, {2, 0, 1}));
    ASSERT_TRUE(rig.files->WaitForAcks(3));
    // The piece that completes the file gets the same result as the others, so success is not
    // marked in any special way.
    for (const auto& ack : rig.files->Acks()) {
        EXPECT_EQ(ack.result, RMFilePieceAck::kStored);
        EXPECT_EQ(ack.guid, guid);
        EXPECT_EQ(ack.value, 6);
    }
    // The answer to the completing piece also reports whether the file was written, so after three
    // answers it can be read without further waiting.
    std::ifstream in(rig.dir.path() / "work" / "GW02" / u8"工程.db", std::ios::binary);
    EXPECT_EQ(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}), data);

    // A damaged image is answered as a failure and leaves no file.
    const auto bad = qvpeers::BuildFakeFileImage("GW02", "bad.db", data, qvpeers::FakePackMode::BadDigest);
    // The piece size is larger than the image, so it goes as a single piece and adds one answer to
    // the three before.
    ASSERT_TRUE(rig.files->SendFile(rig.conn, qvpeers::CFakePlatformFiles::NewGuid(), 6, bad, 100000));
    ASSERT_TRUE(rig.files->WaitForAcks(4));
    EXPECT_EQ(rig.files->Acks().back().result, RMFilePieceAck::kFinishFailed);
    EXPECT_EQ(rig.files->Acks().back().text, "文件校验失败!");
    EXPECT_FALSE(fs::exists(rig.dir.path() / "work" / "GW02" / "bad.db"));
}

} // namespace
