// The fake platform driven by a raw client over loopback: blocking socket, frames written
// with the common writer and read back with the common assembler.
#include "testpeers/FakePlatform.h"
#include "testpeers/FakeDemo.h"

#include "common/wire/BinArchive.h"
#include "common/wire/KMsgEnvelope.h"
#include "common/wire/RPFrameAssembler.h"
#include "common/wire/RPReaderConfig.h"
#include "common/wire/SealedJsonBlock.h"
#include "common/wire/TagValue.h"
#include "tests/support/TestTime.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <memory>

using namespace qvpeers;
using qvwire::CBinArchive;
using qvwire::CRPFrame;
using qvwire::RPFrameHeader;
using qvwire::RPMarkers;

namespace {

// This is an upper limit, not a delay: reads return as soon as a frame is there, so its length
// costs time only when something expected does not arrive.
constexpr auto kWait = std::chrono::seconds(10);

// A client that owns one socket and one assembler. Received bytes go into the assembler and frames
// come out of it, so bytes beyond the current frame are kept for the next read. The unique_ptr
// member prevents copying, which keeps the descriptor from being closed twice.
class RawClient {
public:
    explicit RawClient(int port, RPMarkers markers = qvwire::RP_MARKERS_V1) : m_markers(markers)
    {
        qvwire::RPReaderConfig cfg = qvwire::ConsolePlatformReader();
        // The reader settings are the console's own, with just the markers replaced, so the client
        // reads with the same markers it writes.
        cfg.markers = markers;
        m_asm = std::make_unique<qvwire::CRPFrameAssembler>(nullptr, cfg);
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        // A failed connect is remembered instead of reported, and tests ask through Connected().
        // Success does not prove the peer wants the connection, as TCP can complete the handshake
        // before the peer closes it.
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~RawClient() { ::close(m_fd); }

    bool Connected() const { return m_connected; }
    void SendBytes(const std::vector<std::uint8_t>& b)
    {
        // MSG_NOSIGNAL turns a write to a closed connection into an error that fails this check;
        // without it SIGPIPE could end the whole test process. The ASSERT leaves this method only,
        // and the calling test runs on.
        ASSERT_EQ(::send(m_fd, b.data(), b.size(), MSG_NOSIGNAL), static_cast<ssize_t>(b.size()));
    }
    void SendFrame(std::uint16_t cmd, const std::vector<std::uint8_t>& payload = {},
                   std::uint16_t sub = 0, std::uint32_t value = 0)
    {
        SendBytes(qvwire::BuildRPFrame(m_markers, RPFrameHeader{cmd, sub, 0, value},
                                       payload.data(), static_cast<std::ptrdiff_t>(payload.size())));
    }
    // The next frame, or null on timeout or end of stream.
    std::unique_ptr<CRPFrame> ReadFrame(std::chrono::milliseconds timeout = kWait)
    {
        // The deadline is set once for the whole call, so a peer that trickles a few bytes at a
        // time cannot keep extending the wait.
        const auto deadline = std::chrono::steady_clock::now() + qvtest::Patient(timeout);
        while (true) {
            // The assembler is asked before the socket because one recv may have brought several
            // frames. Polling first could wait in vain for bytes that were already read.
            if (auto f = m_asm->TakePlainFrame())
                return f;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // The check for zero or less also keeps a negative number away from poll, which would
            // take it as a wait without end.
            if (left.count() <= 0 || !ReadSome(static_cast<int>(left.count())))
                return nullptr;
        }
    }
    // True when the peer closed the connection within the timeout.
    bool WaitClosed()
    {
        // Anything still arriving is read until ReadSome fails. That failure may be a timeout or
        // the end of the stream, and m_eof tells which. Each chunk received starts a new wait.
        while (ReadSome(static_cast<int>(qvtest::Patient(kWait).count()))) {
        }
        return m_eof;
    }

private:
    // Does one poll and at most one recv, and hands the bytes to the assembler. False means a
    // timeout, a poll error or the end of the stream; m_eof is set for the last alone.
    bool ReadSome(int timeoutMs)
    {
        pollfd p{m_fd, POLLIN, 0};
        // A hang-up or socket error also makes poll return a positive count, so a closed
        // connection gets through to recv and is recognised there.
        if (::poll(&p, 1, timeoutMs) <= 0)
            return false;
        std::uint8_t buf[4096];
        const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
        // Zero is an orderly close and a negative result an error such as a reset; both count as
        // closed by the peer.
        if (n <= 0) {
            m_eof = true;
            return false;
        }
        m_asm->Feed(buf, static_cast<std::size_t>(n));
        return true;
    }

    RPMarkers m_markers;
    std::unique_ptr<qvwire::CRPFrameAssembler> m_asm;
    int m_fd = -1;
    bool m_connected = false;
    bool m_eof = false;
};

// Turns the logon fields into JSON, seals that with the key and wraps it in a body with a fixed
// time. The same arguments must give the same bytes, because a test compares a recorded payload
// with a second call. Passing another key makes a block the platform cannot open.
std::vector<std::uint8_t> LogonBody(const std::string& password,
                                    std::string_view key = qvwire::kPlatformLogonKeyDefault)
{
    qvwire::LogonFields f;
    f.clientKind = qvwire::LogonRequest::kClientKindConsole;
    f.application = "演示应用";
    f.account = "admin";
    f.password = password;
    f.versionWord = qvwire::LogonRequest::kClientVersionWord;
    const auto block = qvwire::SealedJsonBlock::Seal(qvwire::LogonRequest::BuildJson(f), key);
    return qvwire::LogonRequest::WriteBody(*block, 1700000000);
}

// The leading fields of a logon reply, in wire order. An error of 0 means the logon was accepted.
struct ReplyHead {
    std::int32_t error = 0;
    std::string reason;
    std::int32_t feature = 0;
    std::string xml;
};

// Each read moves the archive forward, so the four reads must stay in this order. Anything after
// the XML is left unread.
ReplyHead ReadReplyHead(const CRPFrame& f)
{
    CBinArchive ar(CBinArchive::kLoad, f.Body().data(), static_cast<int>(f.Body().size()));
    ReplyHead h;
    ar.ReadInt32(h.error);
    ar.ReadString(h.reason);
    ar.ReadInt32(h.feature);
    ar.ReadString(h.xml);
    return h;
}

// Each test gets its own platform, so counters, logs and scripted replies start afresh. If Start
// fails, the fatal ASSERT in SetUp keeps the test body from running.
class FakePlatformTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(fake.Start()); }
    CFakePlatform fake;
};

TEST_F(FakePlatformTest, AcceptsSealedLogonRecordsItAndAnswersScriptedReply)
{
    FakeLogonReply script;
    // The arguments reappear in this order in the XML checked below: hdsf 1, cfgflg 4, then ip,
    // pt, inm and flg 0.
    script.configXml = FakeLogonReply::ConfigXml(1, 4, "127.0.0.1", 8086, "qvhist", 0);
    script.subCode = 2;
    script.ext1 = 7;
    script.firmware = "2.1.0.9";
    fake.SetLogonReply(script);
    // The version does not go through the script: it comes back as the value in the reply's frame
    // header.
    fake.SetDbVersion(42);
    fake.SetPassword("secret");

    RawClient c(fake.Port());
    ASSERT_TRUE(c.Connected());
    c.SendFrame(kCmdLogon, LogonBody("secret"), 0, 1);
    auto reply = c.ReadFrame();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Header().command, kCmdLogon);
    EXPECT_EQ(reply->Header().subCode, 2);
    EXPECT_EQ(reply->Header().value, 42u);
    EXPECT_EQ(reply->Body(), script.Body());
    // The comparison with script.Body() covers the bytes, and this one decodes them field by
    // field, so the layout is checked without relying on the script's own writer.
    EXPECT_EQ(ReadReplyHead(*reply).xml,
              "<root hdsf=\"1\" cfgflg=\"4\"><tdb ip=\"127.0.0.1\" pt=\"8086\" inm=\"qvhist\" "
              "flg=\"0\"/></root>");

    const auto logon = fake.LastLogon();
    ASSERT_TRUE(logon);
    EXPECT_EQ(logon->application, "演示应用");
    EXPECT_EQ(logon->account, "admin");
    // LogonBody uses the named console constant; the literal 3 here pins the number that travels
    // on the wire.
    EXPECT_EQ(logon->clientKind, 3);
    const auto ids = fake.ConnIds();
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_TRUE(fake.Conn(ids[0])->loggedOn);
    EXPECT_EQ(fake.AcceptedLogonCount(), 1);

    // The log keeps the frame as it was received, with the payload still sealed, while LastLogon
    // above holds the opened fields.
    const auto frames = fake.Frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].header.command, kCmdLogon);
    EXPECT_EQ(frames[0].header.value, 1u);
    EXPECT_EQ(frames[0].payload, LogonBody("secret"));
    EXPECT_EQ(frames[0].lengthWord, qvwire::RPFrameSize(frames[0].payload.size()));
    EXPECT_GT(frames[0].timeMs, 0);
}

// All attempts share one connection: four refusals and then a good logon. This shows that a
// refusal neither closes the connection nor blocks a later logon.
TEST_F(FakePlatformTest, RefusesBadLogonsAndAnswersNothingElseUntilLoggedOn)
{
    fake.AddAccount("演示应用", "admin", "right");
    struct Case {
        const char* what;
        std::vector<std::uint8_t> body;
        std::int32_t error; // 0: any negative seal result
    };
    // A block opened with the wrong key turns to noise, so either the length check or the checksum
    // may trip first; the 0 in that row stands for both. The other rows have one exact code each.
    const std::vector<Case> cases = {
        {"wrong key", LogonBody("right", "0123456789abcdef"), 0},
        {"wrong password", LogonBody("wrong"), kLogonErrBadAccount},
        {"cut body", {1, 0, 0, 0, 200, 0, 0, 0, 9}, kLogonErrBadBody},
        {"empty body", {}, kLogonErrBadBody},
    };
    RawClient c(fake.Port());
    for (const auto& k : cases) {
        // Names the running case in any failure message, since all cases share the same checks.
        SCOPED_TRACE(k.what);
        c.SendFrame(kCmdLogon, k.body, 0, 1);
        auto reply = c.ReadFrame();
        ASSERT_TRUE(reply);
        const auto head = ReadReplyHead(*reply);
        if (k.error == 0)
            EXPECT_TRUE(head.error == qvwire::kSealBadLength || head.error == qvwire::kSealBadCrc)
                << head.error;
        else
            EXPECT_EQ(head.error, k.error);
        // The reason text is the same for every refusal, so the error code is what tells the cases
        // apart.
        EXPECT_EQ(head.reason, "登录校验失败");
    }
    EXPECT_FALSE(fake.Conn(fake.ConnIds()[0])->loggedOn);

    // The device list is not served before a logon; the heartbeat is, and comes first.
    c.SendFrame(kCmdBoxList);
    // The heartbeat goes out second on purpose: had the list request been answered, that reply
    // would be the first frame read.
    c.SendFrame(kCmdHeartbeat);
    auto hb = c.ReadFrame();
    ASSERT_TRUE(hb);
    EXPECT_EQ(hb->Header().command, kCmdHeartbeat);

    c.SendFrame(kCmdLogon, LogonBody("right"), 0, 1);
    auto ok = c.ReadFrame();
    ASSERT_TRUE(ok);
    EXPECT_EQ(ReadReplyHead(*ok).error, 0);
    // LogonCount includes refused attempts: four refused and one accepted make 5.
    EXPECT_EQ(fake.LogonCount(), 5);
}

// The platform is not told which markers to use. It takes them from the client's frames and keeps
// them with the connection.
TEST_F(FakePlatformTest, ServesDeviceListPlainAndPackedWithTheConnectionsMarkers)
{
    fake.SetDbVersion(9);
    RawClient c(fake.Port(), qvwire::RP_MARKERS_V2);
    // No password or account was set on this platform, so any password logs on, and the list
    // requests below can be served.
    c.SendFrame(kCmdLogon, LogonBody("x"), 0, 1);
    ASSERT_TRUE(c.ReadFrame()); // read with the V2 reader: the reply used V2
    EXPECT_EQ(fake.Conn(fake.ConnIds()[0])->markers, qvwire::RP_MARKERS_V2);

    c.SendFrame(kCmdBoxList);
    auto plain = c.ReadFrame();
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->Header().PackedMark(), 0u);
    const auto expected = BuildBoxListBody(9, fake.Gateways());
    EXPECT_EQ(plain->Body(), expected);
    // Decoding the start by hand checks the layout apart from BuildBoxListBody: the version, the
    // number of gateways, then the first serial.
    CBinArchive ar(CBinArchive::kLoad, plain->Body().data(), static_cast<int>(plain->Body().size()));
    std::int32_t ver = 0, count = 0;
    std::string sn;
    ar.ReadInt32(ver);
    ar.ReadInt32(count);
    ar.ReadString(sn);
    EXPECT_EQ(ver, 9);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(sn, "QV10010001");

    // The setting applies to the next request on the same connection, so the plain and packed
    // answers can be compared with one expected body.
    fake.SetPackBoxList(true);
    c.SendFrame(kCmdBoxList);
    auto packed = c.ReadFrame();
    ASSERT_TRUE(packed);
    EXPECT_NE(packed->Header().PackedMark(), 0u);
    const auto& p = packed->Body();
    ASSERT_GE(p.size(), 4u);
    // A packed body starts with a four-byte little-endian size, followed by a zlib stream; bytes
    // 44, 1, 0, 0 give 300. The top byte is widened before the shift because shifting it as an int
    // could reach the sign bit.
    uLongf n = p[0] | p[1] << 8 | p[2] << 16 | static_cast<uLongf>(p[3]) << 24;
    // The 64 spare bytes let a slightly larger stream inflate fully. The outLen set by uncompress,
    // not the size prefix, then gives the length that is compared.
    std::vector<std::uint8_t> out(n + 64);
    uLongf outLen = out.size();
    ASSERT_EQ(uncompress(out.data(), &outLen, p.data() + 4, p.size() - 4), Z_OK);
    out.resize(outLen);
    EXPECT_EQ(out, expected);
}

TEST_F(FakePlatformTest, RegisteredHandlerOverridesTheBuiltInAnswer)
{
    fake.SetRequireLogon(false);
    // The handler's result decides who answers: true means the request is dealt with, false passes
    // it on to the built-in answer. Here the choice depends on whether the body is empty.
    fake.RegisterHandler(kCmdBoxStatus, [this](ConnId id, const CRPFrame& f) {
        if (f.Body().empty())
            return false; // fall through to the built-in answer
        fake.Send(id, RPFrameHeader{kCmdResult, 0, 0, 5}, {1, 2, 3});
        return true;
    });
    RawClient c(fake.Port());
    // Eight zero bytes serve simply as a body that is not empty, which is what makes the handler
    // take the request.
    c.SendFrame(kCmdBoxStatus, {0, 0, 0, 0, 0, 0, 0, 0});
    auto mine = c.ReadFrame();
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->Header().command, kCmdResult);
    EXPECT_EQ(mine->Body(), (std::vector<std::uint8_t>{1, 2, 3}));

    c.SendFrame(kCmdBoxStatus);
    auto builtIn = c.ReadFrame();
    ASSERT_TRUE(builtIn);
    EXPECT_EQ(builtIn->Header().command, kCmdBoxStatus);
    EXPECT_EQ(builtIn->Body(), BuildBoxStatusBody(fake.Gateways()));
}

TEST_F(FakePlatformTest, AnswersKMsgFromTheKindTableInOneEnvelope)
{
    fake.SetRequireLogon(false);
    // The scripted message sets neither a serial nor a kind. The checks below still find the
    // requested serial and kind in each reply, so the platform fills them in.
    qvwire::TKMsg r;
    r.m_nResult = 3;
    r.m_strResult = "完成";
    r.m_data.assign(300, 'x'); // more than 200 bytes: travels packed
    fake.SetKMsgReply(qvwire::KMSG_FETCH_LOG, {r, r});

    RawClient c(fake.Port());
    CBinArchive ar(4096);
    // WriteRequest fills the archive and returns the sub code that belongs with it; the two must
    // be sent in the same frame.
    const auto sub = qvwire::KMsgEnvelope::WriteRequest(ar, "QV10010001", 0, 0, "", qvwire::KMSG_FETCH_LOG,
                                                       0, 0, "", nullptr, 0, true);
    const auto body = ar.Payload();
    c.SendFrame(kCmdKMsg, std::vector<std::uint8_t>(body.begin(), body.end()), sub);
    auto reply = c.ReadFrame();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Header().command, qvwire::RM_CMD_KMSG);
    EXPECT_EQ(reply->Header().subCode, 1);
    const auto read = qvwire::KMsgEnvelope::Read(reply->Body().data(), reply->Body().size(), true);
    ASSERT_TRUE(read.ok());
    // Both messages have to come out of the single frame read above, and each must have its 300
    // bytes back in unpacked form.
    ASSERT_EQ(read.messages.size(), 2u);
    for (const auto& m : read.messages) {
        EXPECT_EQ(m->m_strSN, "QV10010001");
        EXPECT_EQ(m->Kind(), qvwire::KMSG_FETCH_LOG);
        EXPECT_EQ(m->m_nResult, 3);
        EXPECT_EQ(m->m_strResult, "完成");
        EXPECT_EQ(m->m_data, std::string(300, 'x'));
    }
}

TEST_F(FakePlatformTest, SplitWritesAndGarbageStillDeliverWholeFrames)
{
    fake.SetRequireLogon(false);
    RawClient c(fake.Port());
    // connect can return before the platform has registered the connection. A completed heartbeat
    // exchange guarantees that ConnIds() has an entry to index.
    c.SendFrame(kCmdHeartbeat);
    ASSERT_TRUE(c.ReadFrame());
    const ConnId id = fake.ConnIds()[0];

    // From here on the platform writes three bytes at a time, so the client has to join a frame
    // from many small reads.
    fake.SetSplitWrites(3);
    // The noise goes out ahead of the frame, so the client's assembler must skip 50 bytes to find
    // the start of the real one.
    ASSERT_TRUE(fake.SendGarbage(id, 50));
    ASSERT_TRUE(fake.Send(id, RPFrameHeader{kCmdRTValues, 0, 0, 8}, std::vector<std::uint8_t>(40, 7)));
    auto f = c.ReadFrame();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Header().command, kCmdRTValues);
    EXPECT_EQ(f->Body(), std::vector<std::uint8_t>(40, 7));

    // Garbage from the client costs the fake nothing either.
    c.SendBytes(std::vector<std::uint8_t>(100, 0x33));
    c.SendFrame(kCmdBoxDescGet, {});
    // The wait is on the platform's log, not on a reply: it is enough that the frame after the
    // noise was recognised.
    EXPECT_TRUE(fake.WaitForCommand(kCmdBoxDescGet, kWait));
}

TEST_F(FakePlatformTest, RoutesZZConnectionsToTheirHandlerOnly)
{
    // The handler runs while the test thread is blocked reading the socket, so the counter is
    // shared between threads and must be atomic.
    std::atomic<int> zzFrames{0};
    fake.SetZZHandler([&](ConnId id, const CRPFrame& f) {
        ++zzFrames;
        // Whatever command came in, the echo goes out as kCmdZZCall with the received body.
        fake.Send(id, RPFrameHeader{kCmdZZCall, 0, 0, 0}, f.Body());
    });
    RawClient zz(fake.Port());
    zz.SendFrame(kCmdZZCall, {9, 9});
    zz.SendFrame(kCmdLogon, LogonBody("x"), 0, 1); // not a logon on a ZZ connection
    auto echo = zz.ReadFrame();
    ASSERT_TRUE(echo);
    EXPECT_EQ(echo->Header().command, kCmdZZCall);
    EXPECT_EQ(echo->Body(), (std::vector<std::uint8_t>{9, 9}));
    // The first echo can arrive before the second frame has been handled, so the count has to be
    // waited for before the logs are checked.
    ASSERT_TRUE(fake.WaitUntil([&] { return zzFrames == 2; }));
    EXPECT_EQ(fake.LogonCount(), 0);
    const auto frames = fake.Frames();
    // Both frames are in the common log, marked as ZZ, although the second carried a logon command
    // and was not counted as a logon.
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_TRUE(frames[0].zz && frames[1].zz);
    EXPECT_TRUE(fake.Conn(frames[0].conn)->zz);
}

TEST_F(FakePlatformTest, RefusesClosesAndGoesSilentOnRequest)
{
    fake.RefuseConnections(1);
    {
        // A refused client may still see its connect succeed, so the sign of refusal is the close
        // that follows.
        RawClient refused(fake.Port());
        EXPECT_TRUE(refused.WaitClosed());
    }
    RawClient c(fake.Port());
    // Waits until the platform has taken the connection, as connect alone does not show that.
    ASSERT_TRUE(fake.WaitForConnections(1));
    // The refused connection is counted as well: one refused and one kept make 2.
    EXPECT_EQ(fake.AcceptCount(), 2);

    fake.SetSilent(true);
    // Taken before the heartbeat is sent, so the wait below matches a frame logged after this
    // point.
    const auto seq = fake.LastSeq();
    c.SendFrame(kCmdHeartbeat);
    EXPECT_TRUE(fake.WaitForCommand(kCmdHeartbeat, kWait, seq)); // logged all the same
    // Answers come back on only after the first heartbeat was logged. Switched earlier, that
    // heartbeat could be answered too and be mistaken for the second one's reply.
    fake.SetSilent(false);
    c.SendFrame(kCmdHeartbeat);
    auto hb = c.ReadFrame(); // the first heartbeat got no answer: this is the second's
    ASSERT_TRUE(hb);
    EXPECT_EQ(fake.Frames().size(), 2u);

    EXPECT_TRUE(fake.CloseConn(fake.ConnIds()[0]));
    EXPECT_TRUE(c.WaitClosed());
    // The client may see the close before the platform has dropped the connection from its list,
    // so the empty list is waited for.
    EXPECT_TRUE(fake.WaitUntil([&] { return fake.ConnIds().empty(); }));
    // With no connection left, Send reports false.
    EXPECT_FALSE(fake.Send(1, kCmdHeartbeat));
}

} // namespace

namespace {

// Differs from LogonBody in the client kind and the application, and leaves the version word at
// its default.
std::vector<std::uint8_t> PortHubLogonBody()
{
    qvwire::LogonFields f;
    f.clientKind = qvwire::LogonRequest::kClientKindPortHub;
    f.application = "Root";
    f.account = "admin";
    f.password = "pw";
    const auto block = qvwire::SealedJsonBlock::Seal(qvwire::LogonRequest::BuildJson(f),
                                                     qvwire::kPlatformLogonKeyDefault);
    return qvwire::LogonRequest::WriteBody(*block, 1700000000);
}

} // namespace

// This reply has one more string than the first generation's: error, reason, a number, a string,
// and then the XML with the servers.
TEST_F(FakePlatformTest, SecondGenerationLogonCarriesTheProgrammingServers)
{
    const std::string xml = CFakePlatform::ProgHubXml({{"s1", "10.0.0.1", "", "6182", "5193"}});
    fake.SetProgHubXml(xml);
    RawClient c(fake.Port(), qvwire::RP_MARKERS_V2);
    c.SendFrame(kCmdLogonV2, PortHubLogonBody());
    auto reply = c.ReadFrame();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Header().command, kCmdLogonV2);
    CBinArchive ar(CBinArchive::kLoad, reply->Body().data(), static_cast<int>(reply->Body().size()));
    // Starting at -1 keeps a read that stored nothing from passing as error 0.
    std::int32_t err = -1, unused = -1;
    std::string reason, empty, got;
    ar.ReadInt32(err);
    ar.ReadString(reason);
    ar.ReadInt32(unused);
    ar.ReadString(empty);
    ar.ReadString(got);
    // One check after the last read covers all five fields.
    EXPECT_FALSE(ar.HasReadFailure());
    EXPECT_EQ(err, 0);
    EXPECT_EQ(got, xml);
    EXPECT_EQ(fake.LastLogon()->clientKind, qvwire::LogonRequest::kClientKindPortHub);

    // The second generation's list: 0, count, then SN, name, desc, 0, state, "", "".
    c.SendFrame(kCmdBoxListV2);
    auto list = c.ReadFrame();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->Header().command, kCmdBoxListV2);
    // The connection logged on with the second generation's command, and that is enough for its
    // list to be served.
    EXPECT_EQ(list->Body(), BuildBoxListV2Body(fake.Gateways()));
}

TEST_F(FakePlatformTest, MalformedPortOperationsAreLoggedNotAnswered)
{
    RawClient c(fake.Port());
    // This platform still requires a logon, so without one the port frames would be ignored for
    // that reason and not for their content.
    c.SendFrame(kCmdLogon, PortHubLogonBody());
    ASSERT_TRUE(c.ReadFrame());
    // A head cut short: nothing is recorded. A data body whose stored length runs past the
    // end, and a packed one that does not inflate: recorded as unreadable, never answered.
    CBinArchive cut(64);
    // The frame ends after the serial, where the other two go on with 16 raw bytes and a number.
    cut.WriteString("SN");
    CBinArchive over(256), bad(256);
    // Both bodies share a complete, readable head, so what fails in them is the data part alone.
    for (CBinArchive* ar : {&over, &bad}) {
        ar->WriteString("SN");
        ar->WriteRaw(std::string(16, '\x01').data(), 16);
        ar->WriteInt32(13);
    }
    over.WriteInt32(0);
    over.WriteInt32(10);
    // The stored length claims 1000 bytes, but the body ends here.
    over.WriteInt32(1000);
    bad.WriteInt32(1);
    bad.WriteInt32(100);
    // The stored length of 4 matches the one number that follows, so this body passes the length
    // check and fails when those four bytes are inflated.
    bad.WriteInt32(4);
    bad.WriteInt32(0x12345678);
    auto bytes = [](const CBinArchive& ar) {
        const auto p = ar.Payload();
        return std::vector<std::uint8_t>(p.begin(), p.end());
    };
    c.SendFrame(kCmdPort, bytes(cut));
    c.SendFrame(kCmdPort, bytes(over));
    c.SendFrame(kCmdPort, bytes(bad));
    // Three frames were sent and two records are expected. The cut frame went first, so by the
    // time the last one is recorded it has already been passed over.
    ASSERT_TRUE(fake.WaitUntil([&] { return fake.PortOps().size() == 2; }));
    for (const auto& op : fake.PortOps()) {
        // Data that was present but unreadable is recorded differently from an operation without
        // data.
        EXPECT_TRUE(op.hasData);
        EXPECT_FALSE(op.dataOk);
    }
    // A heartbeat answer arrives first: no port reply was queued before it.
    c.SendFrame(kCmdHeartbeat);
    auto next = c.ReadFrame();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->Header().command, kCmdHeartbeat);
}

// The demo follows a gateway's description, and a registration of its values, with the
// gateway's current values right after the answer; an unregistration or an unknown gateway
// gets the answer alone (the heartbeat's echo comes next).
TEST_F(FakePlatformTest, DemoFollowsADescriptionOrRegistrationWithTheGatewaysValues)
{
    ScriptDemoPlatform(fake);
    fake.SetRequireLogon(false);
    // The gateway is copied after the demo script has been applied, so the expected bodies match
    // what the platform now serves.
    const FakeGateway gw = fake.Gateways().front();
    const auto points = static_cast<std::int32_t>(DemoPointsOf(gw).size());
    // With no points the loop over the values would check nothing and still pass.
    ASSERT_GT(points, 0);
    RawClient c(fake.Port());
    ASSERT_TRUE(c.Connected());
    // A registration is a flag followed by the serial, while a description request is the serial
    // alone; an empty flag selects the second form.
    const auto request = [&](std::uint16_t cmd, std::optional<std::int32_t> flag, const std::string& sn) {
        CBinArchive ar(256);
        if (flag)
            ar.WriteInt32(*flag);
        ar.WriteString(sn);
        const auto p = ar.Payload();
        c.SendFrame(cmd, std::vector<std::uint8_t>(p.begin(), p.end()));
    };
    // Takes exactly the next frame, so a values frame that should not have been sent fails the
    // following expectation.
    const auto expectNext = [&](std::uint16_t cmd, const std::vector<std::uint8_t>& body) {
        auto f = c.ReadFrame();
        ASSERT_TRUE(f);
        EXPECT_EQ(f->Header().command, cmd);
        EXPECT_EQ(f->Body(), body);
    };
    // A values body is a count followed by that many records back to back. The count must equal
    // the gateway's number of points.
    const auto expectValues = [&] {
        auto f = c.ReadFrame();
        ASSERT_TRUE(f);
        ASSERT_EQ(f->Header().command, kCmdRTValues);
        CBinArchive ar(CBinArchive::kLoad, f->Body().data(), static_cast<int>(f->Body().size()));
        std::int32_t count = 0;
        ar.ReadInt32(count);
        ASSERT_EQ(count, points);
        for (std::int32_t i = 0; i < count; ++i) {
            qvwire::TTagValue v;
            // The archive was opened for loading, so Serialize reads the record here and moves on
            // to the next.
            v.Serialize(ar);
            EXPECT_EQ(v.boxId, gw.uid);
            EXPECT_EQ(v.GetKind(), qvwire::TTagValue::kDouble);
            // The bound rules out a zero or relative time: each value must carry a real clock
            // time.
            EXPECT_GT(v.timeSec, 1700000000);
        }
        // Shows that the last record was complete, as a body cut short would have failed a read by
        // now.
        EXPECT_FALSE(ar.HasReadFailure());
    };

    request(kCmdBoxDescGet, std::nullopt, gw.sn);
    expectNext(kCmdBoxDescGet, BuildBoxDescBody(gw.sn, &gw));
    expectValues();
    request(kCmdRegisterBox, 1, gw.sn);
    expectNext(kCmdRegisterBox, BuildRegisterBoxBody(1, gw.sn, true));
    expectValues();

    // No expectValues follows this or the later requests. A values frame sent by mistake would
    // turn up as the next frame and fail its command check.
    request(kCmdRegisterBox, 0, gw.sn);
    expectNext(kCmdRegisterBox, BuildRegisterBoxBody(0, gw.sn, true));
    request(kCmdRegisterBox, 1, "QV99999999");
    expectNext(kCmdRegisterBox, BuildRegisterBoxBody(1, "QV99999999", false));
    request(kCmdBoxDescGet, std::nullopt, "QV99999999");
    expectNext(kCmdBoxDescGet, BuildBoxDescBody("QV99999999", nullptr));
    // The last request has no answer after it to expose an extra frame, so the heartbeat's echo
    // does that.
    c.SendFrame(kCmdHeartbeat);
    expectNext(kCmdHeartbeat, {});
}
