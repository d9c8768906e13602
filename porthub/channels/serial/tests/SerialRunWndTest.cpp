// The serial channel over a programming server (kind 0) on a real virtual port, against the
// fake programming server (RT link over TCP), its hub side and the fake platform.
#include "SerialChannelFixture.h"

#include "common/sys/FakeClock.h"
#include "common/sys/Process.h"
#include "common/wire/BinArchive.h"
#include "porthub/channels/serial/SerialRunWnd.h"
#include "porthub/core/links/PortOpBody.h"
#include "porthub/core/links/PortOpData.h"
#include "porthub/core/links/RTClientWnd.h"
#include "porthub/core/links/RTDirectSend.h"
#include "testpeers/FakePortOps.h"
#include "testpeers/FakeProgServer.h"
#include "testpeers/LocalStream.h"
#include "testpeers/LoopProbe.h"
#include "testpeers/NarrowPath.h"
#include "tests/support/HeldNames.h"
#include "tests/support/TestClock.h"
#include "tests/support/TestSupport.h"

#include <QProcess>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace qvporthub {
namespace {

namespace fs = std::filesystem;

class SerialRunWndTest : public SerialChannelFixture {
protected:
    void SetUp() override
    {
        SerialChannelFixture::SetUp();
        ASSERT_TRUE(server.Start());
        TProgServer s;
        s.m_strName = "test";
        s.m_strAddr = "127.0.0.1";
        s.m_nPort = server.TcpPort();
        s.m_nHubPort = hub.Port();
        PortHubApp().m_progServers = {s};
        previousWait = CRTRunWnd::SetWait([](int, int) {});
        CVspcPort::SetTraceSink([this](std::uint32_t, const std::string& port, const std::string& line) {
            std::lock_guard lock(traceLock);
            trace.push_back(port + ": " + line);
        });

        auto made = MakeChannel<CModuleSerial>(kModuleSerial, "COM23");
        module = static_cast<CModuleSerial*>(PortHubApp().m_pModuleMgr->Add(std::move(made)));
        auto owned = std::make_unique<CSerialRunWnd>(*module);
        wnd = owned.get();
        wnd->Create();
        module->AttachRunWnd(std::move(owned));
        wnd->SetControlChecked(IDC_DYNLINK, false);
    }
    void TearDown() override
    {
        PortHubApp().m_pModuleMgr->Remove(module);
        CVspcPort::SetTraceSink({});
        CRTRunWnd::SetWait(previousWait);
        PortHubApp().m_progServers.clear();
        server.Stop();
        SerialChannelFixture::TearDown();
    }
    std::vector<qvpeers::TProgFrame> PortFrames(std::int32_t subCommand) const
    {
        std::vector<qvpeers::TProgFrame> out;
        for (const auto& f : server.Frames()) {
            if (f.header.command != 102)
                continue;
            qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, f.body.data(), static_cast<int>(f.body.size()));
            std::string sn;
            std::uint8_t guid[16];
            std::int32_t sub = -1;
            ar.ReadStdString(sn);
            ar.ReadRaw(guid, 16);
            ar.ReadInt32(sub);
            if (sub == subCommand)
                out.push_back(f);
        }
        return out;
    }
    bool HasTrace(const std::string& line)
    {
        std::lock_guard lock(traceLock);
        return std::find(trace.begin(), trace.end(), "COM23: " + line) != trace.end();
    }

    qvpeers::CFakeProgServer server;
    CRTRunWnd::WaitFn previousWait;
    CModuleSerial* module = nullptr;
    CSerialRunWnd* wnd = nullptr;
    std::mutex traceLock;
    std::vector<std::string> trace;
};

TEST_F(SerialRunWndTest, BytesGoAsPortDataAndTheReplyComesBackThroughThePort)
{
    wnd->Click(IDC_START);
    ASSERT_TRUE(module->m_bRunning);
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->LinkState() == 1; }));
    ASSERT_TRUE(qvtest::WaitFor([&] { return !PortFrames(1).empty(); }));

    const int fd = OpenLink("COM23");
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "hello", 5), 5);
    ASSERT_TRUE(qvtest::WaitFor([&] { return !PortFrames(3).empty(); }));
    const auto frame = PortFrames(3)[0];
    qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, frame.body.data(), static_cast<int>(frame.body.size()));
    std::string sn;
    std::uint8_t guid[16];
    std::int32_t sub = 0;
    std::int32_t packed = -1;
    std::int32_t raw = 0;
    std::int32_t stored = 0;
    ar.ReadStdString(sn);
    ar.ReadRaw(guid, 16);
    ar.ReadInt32(sub);
    ar.ReadInt32(packed);
    ar.ReadInt32(raw);
    ar.ReadInt32(stored);
    std::string data(static_cast<std::size_t>(stored), '\0');
    ar.ReadRaw(data.data(), stored);
    EXPECT_EQ(sn, "QV10010001");
    EXPECT_EQ(qvsys::TGuid::FromBytes(guid), module->m_guid);
    EXPECT_EQ(packed, 0);
    EXPECT_EQ(data, "hello");
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->ControlText(IDC_TX_BYTES) == "5"; }));
    EXPECT_TRUE(HasTrace("Application has written 5 bytes.\r\n"));

    // The gateway's answer, as the programming server relays it.
    qvwire::CBinArchive reply(1024);
    reply.WriteString(module->m_strBoxSn);
    const auto bytes = module->m_guid.ToBytes();
    reply.WriteRaw(bytes.data(), 16);
    reply.WriteInt32(3);
    reply.WriteInt32(0);
    reply.WriteString(std::string());
    const std::string answer = "world";
    PortDataBody::Write(reply, answer.data(), static_cast<std::int32_t>(answer.size()), 64, {});
    server.SendTcpFrame(102, std::vector<std::uint8_t>(reply.Buffer(), reply.Buffer() + reply.Length()));
    // A gateway that echoes sends "hello" back first.
    std::string back = ReadLink(fd, 5);
    if (back.rfind("hello", 0) == 0)
        back = back.substr(5) + ReadLink(fd, 5 - (back.size() - 5));
    EXPECT_EQ(back, "world");

    // A burst goes whole and in order, every frame small enough to leave in one piece, and
    // the sent counters end at the burst's chunks and bytes.
    std::string burst(100000, '\0');
    for (std::size_t i = 0; i < burst.size(); ++i)
        burst[i] = static_cast<char>(i * 31 / 7);
    const std::size_t before = PortFrames(3).size();
    ASSERT_EQ(::write(fd, burst.data(), burst.size()), static_cast<ssize_t>(burst.size()));
    const std::string key(PortHubApp().m_scrambleKey.begin(), PortHubApp().m_scrambleKey.end());
    std::string carried;
    std::size_t frames = 0;
    ASSERT_TRUE(qvtest::WaitFor([&] {
        const auto all = PortFrames(3);
        carried.clear();
        for (std::size_t i = before; i < all.size(); ++i) {
            qvpeers::FakePortOp op;
            EXPECT_TRUE(qvpeers::ReadFakePortOp(all[i].body, key, op) && op.dataOk);
            EXPECT_LE(all[i].body.size() + 28, 8192u);
            carried.append(op.data.begin(), op.data.end());
        }
        frames = all.size() - before;
        return carried.size() >= burst.size();
    }));
    EXPECT_TRUE(carried == burst);
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->ControlText(IDC_TX_BYTES) == std::to_string(5 + burst.size()); }));
    EXPECT_EQ(wnd->ControlText(IDC_TX_PACKETS), std::to_string(1 + frames));
    ::close(fd);

    wnd->Click(IDC_STOP);
    EXPECT_FALSE(module->m_bRunning);
    EXPECT_TRUE(qvtest::WaitFor([&] { return !PortFrames(2).empty(); }));
    EXPECT_EQ(boxes.Count(), 0u);
}

// A short write leaves from the serial layer's thread straight to the link; one read while
// an earlier chunk still waits for the window goes behind it, never before.
TEST_F(SerialRunWndTest, AShortWriteGoesStraightToTheLinkButNeverOvertakesAWaitingChunk)
{
    server.SetAnswerPort(true);  // the gateway echoes: an answer also acknowledges what was sent
    wnd->Click(IDC_START);
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->LinkState() == 1 && wnd->RTClient()->PortSender().Direct().IsOpen(); }));
    const int fd = OpenRawLink("COM23");
    ASSERT_GE(fd, 0);
    const std::string key(PortHubApp().m_scrambleKey.begin(), PortHubApp().m_scrambleKey.end());
    const auto sent = [&] {
        std::string all;
        for (const auto& frame : PortFrames(3)) {
            qvpeers::FakePortOp op;
            EXPECT_TRUE(qvpeers::ReadFakePortOp(frame.body, key, op) && op.dataOk);
            all.append(op.data.begin(), op.data.end());
        }
        return all;
    };
    // Waits for the layer's thread without running the window's loop.
    const auto layerRead = [&](std::uint32_t bytes) {
        const auto until = std::chrono::steady_clock::now() + qvtest::Patient(std::chrono::seconds(10));
        while (wnd->Port().SentBytes() < bytes && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return wnd->Port().SentBytes() >= bytes;
    };
    CRTDirectSend& direct = wnd->RTClient()->PortSender().Direct();

    ASSERT_EQ(::write(fd, "hello", 5), 5);
    ASSERT_EQ(ReadLink(fd, 5), "hello");
    // "hello" went straight: the layer counts its frame after the send returns, which the
    // gateway's echo can beat.
    const auto until = std::chrono::steady_clock::now() + qvtest::Patient(std::chrono::seconds(10));
    while (direct.FramesSent() < 1 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    // The link is busy when "first" comes: it waits for the window. The link is idle again
    // before the window has run, and "second" comes.
    const std::uint32_t frames = direct.FramesSent();
    ASSERT_EQ(frames, 1u);
    direct.Shut();
    ASSERT_EQ(::write(fd, "first", 5), 5);
    ASSERT_TRUE(layerRead(10));
    wnd->RTClient()->OnTransportProgress();
    ASSERT_TRUE(direct.IsOpen());
    ASSERT_EQ(::write(fd, "second", 6), 6);
    ASSERT_TRUE(layerRead(16));
    EXPECT_EQ(direct.FramesSent(), frames);
    EXPECT_EQ(ReadLink(fd, 11), "firstsecond");
    EXPECT_EQ(sent(), "hellofirstsecond");

    // Nothing waits and nothing is in flight: the next goes straight, and is counted.
    ASSERT_EQ(::write(fd, "third", 5), 5);
    ASSERT_TRUE(layerRead(21));
    EXPECT_EQ(direct.FramesSent(), frames + 1);
    EXPECT_EQ(ReadLink(fd, 5), "third");
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->ControlText(IDC_TX_BYTES) == "21"; }));
    EXPECT_EQ(wnd->ControlText(IDC_TX_PACKETS), "4");

    // Once stopped nothing leaves that way.
    wnd->Click(IDC_STOP);
    EXPECT_FALSE(direct.IsOpen());
    ::close(fd);
}

// A programming server that stops reading in the middle of a multi-megabyte stream: the
// channel stops taking what the program writes (the program waits), its window keeps
// answering, and after a 3 s stall every byte comes back in order. A path to it that dies
// (answers nothing) loses the link with a line in the run window; what came back has no gap.
class SerialLinkStall : public SerialRunWndTest {
protected:
    void TearDown() override
    {
        CRTFlowGate::SetStallLimitMs(CRTFlowGate::kDefaultStallMs);
        SerialRunWndTest::TearDown();
        if (path)
            path->Stop();
    }
    // The link goes to the server through a wide relay that can die.
    void ThroughAPathThatMayDie()
    {
        const qvpeers::TNarrowLineSettings wide{1024.0 * (1u << 20), 1u << 20};
        path = std::make_unique<qvpeers::CNarrowTcpPath>(server.TcpPort(), wide, wide);
        ASSERT_TRUE(path->Start());
        PortHubApp().m_progServers[0].m_nPort = path->FrontPort();
    }
    std::unique_ptr<qvpeers::CLocalStream> StartStream(std::size_t total, bool tunnel = false)
    {
        server.SetKeepBodies(false);
        server.SetAnswerPort(true);
        server.SetTcpReceiveBuffer(64 << 10);
        if (tunnel) {
            // The tunnel's logon is paced by the clock: it must run. The dynamic port's grant
            // names the server's tunnel side and is really waited for.
            realTime.emplace(systemClock);
            hub.SetGrantPort(static_cast<std::uint32_t>(server.UdpPort()));
            CRTRunWnd::SetWait({});
            wnd->SetControlChecked(IDC_DYNLINK, true);
        }
        wnd->Click(IDC_START);
        EXPECT_TRUE(qvtest::WaitFor([&] { return wnd->LinkState() == 1; }));
        const int fd = OpenRawLink("COM23");
        EXPECT_GE(fd, 0);
        return std::make_unique<qvpeers::CLocalStream>(fd, qvpeers::RandomBytes(1u << 20), total);
    }
    qvsys::CSystemClock systemClock;
    std::optional<qvsys::CScopedClock> realTime;
    // Installed after realTime, so put back before it; the channel's threads that read it
    // end in TearDown.
    qvtest::TestClock testClock;
    std::unique_ptr<qvpeers::CNarrowTcpPath> path;
    // Stops the server reading in the middle. The stall counts from the link's hold: on a
    // loaded machine the queue can take longer than the stall to reach its mark, and a server
    // that read again first would never have held it. After pauseMs it reads again; with
    // pauseMs < 0 the path dies instead, for good, and the link's stall limit, left at its own
    // until the hold, is then cut to 1.5 s. Meanwhile the link is held with a bounded queue
    // and the window answers a posted message at once.
    void Stall(const qvpeers::CLocalStream& stream, int pauseMs)
    {
        ASSERT_TRUE(qvtest::WaitFor([&] { return server.PortDataBytes() >= (1u << 20); }));
        if (pauseMs < 0)
            path->SetDead(true);
        else
            server.PauseTcpReading(-1);
        qvpeers::CLoopProbe probe;
        long worst = 0;
        bool held = false;
        std::size_t writtenWhileHeld = 0;
        std::size_t maxPending = 0;
        const auto watch = [&](std::chrono::steady_clock::time_point until, bool untilHeld) {
            while (std::chrono::steady_clock::now() < until && worst >= 0 && !(untilHeld && held)) {
                held = held || wnd->RTClient()->IsHeld();
                // Only while the link is up: one whose path died is closed within this loop,
                // and what the program writes after that is no longer held.
                if (wnd->RTClient()->IsHeld() && wnd->LinkState() == 1)
                    writtenWhileHeld = stream.Written();
                maxPending = std::max(maxPending, wnd->RTClient()->PortSender().PendingBytes());
                worst = std::max(worst, probe.Measure());
            }
        };
        watch(std::chrono::steady_clock::now() + qvtest::Patient(qvtest::kWaitLimit), true);
        if (held && pauseMs < 0)
            CRTFlowGate::SetStallLimitMs(1500);
        if (held)
            watch(std::chrono::steady_clock::now() + std::chrono::milliseconds(pauseMs > 0 ? pauseMs : 2500), false);
        if (pauseMs > 0)
            server.PauseTcpReading(0);
        EXPECT_TRUE(held);
        EXPECT_GE(worst, 0);
        // A window blocked on the held link would wait out the stall (1.5 s and more); a loaded
        // machine's scheduling alone has cost a few hundred ms, so the limit lies between.
        const auto limit = qvtest::PatientBelow(std::chrono::milliseconds(250), std::chrono::milliseconds(1000));
        EXPECT_LT(worst, limit.count()) << "a posted message waited " << worst << " ms";
        // The mark, plus what the serial layer and the port's queue had taken before the
        // hold (1 MiB and 256 KiB at most) and one read.
        EXPECT_LT(maxPending, CRTFlowGate::kHighWater + (3u << 20));
        EXPECT_LT(writtenWhileHeld, stream.Total()) << "the local program was never slowed down";
    }
};

TEST_F(SerialLinkStall, EveryByteComesBackAfterAThreeSecondStall)
{
    auto stream = StartStream(12u << 20);
    server.SetKeepBodies(true);
    Stall(*stream, 3000);
    ASSERT_TRUE(qvtest::WaitFor([&] { return stream->Complete() || stream->Ended(); }, std::chrono::seconds(60)))
        << stream->Received() << " of " << stream->Total();
    EXPECT_TRUE(stream->Complete());
    EXPECT_TRUE(stream->IntactPrefix());
    // The backlog of the stall went in pieces of one port read.
    std::size_t largest = 0;
    for (const auto& op : server.PortOps())
        largest = std::max(largest, op.data.size());
    EXPECT_EQ(largest, CSerialRunWnd::kChunkMost);
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(SerialLinkStall, ADeadPathLosesTheLinkWithALine)
{
    ThroughAPathThatMayDie();
    auto stream = StartStream(32u << 20);
    Stall(*stream, -1);
    const auto logged = [&] {
        for (const std::string& line : wnd->ListLines(IDC_LOG_LIST))
            if (line.find("链路中断") != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(qvtest::WaitFor(logged));
    EXPECT_TRUE(stream->IntactPrefix());
    EXPECT_LT(stream->Received(), stream->Total());
}

// A program on the port that stops taking the gateway's stream for 5 s or 20 s only slows it
// down: the link stays up and every byte comes afterwards; one that never takes anything
// again loses what waits for it after 30 s, with a line, and the link stays up. On the TCP
// link and on the tunnel.
struct SlowCase {
    bool tunnel;
    int pauseMs;  // -1: never reads again
};

class SerialSlowProgram : public SerialLinkStall, public ::testing::WithParamInterface<SlowCase> {};

TEST_P(SerialSlowProgram, IsSlowedNotCut)
{
    const SlowCase c = GetParam();
    auto stream = StartStream(50u << 20, c.tunnel);
    ASSERT_TRUE(qvtest::WaitFor([&] { return stream->Received() >= (4u << 20); }, std::chrono::seconds(60)));
    const long before = qvtest::ResidentKiB();
    stream->PauseReading(true);
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->RTClient()->PortReceiver().IsReceiveHeld(); }, std::chrono::seconds(20)));
    if (c.pauseMs > 0) {
        // Held back, the stream costs a few MiB at most.
        EXPECT_LT(qvtest::ResidentGrowthOver(std::chrono::milliseconds(c.pauseMs), before), qvtest::kResidentSlackKiB);
        stream->PauseReading(false);
        ASSERT_TRUE(qvtest::WaitFor([&] { return stream->Complete() || stream->Ended(); }, std::chrono::seconds(90)))
            << stream->Received() << " of " << stream->Total() << ", written " << stream->Written() << ", server got "
            << server.PortDataBytes() << ", link held " << wnd->RTClient()->PortReceiver().IsReceiveHeld() << " pending "
            << wnd->RTClient()->PortSender().PendingBytes() << " up " << wnd->RTClient()->IsTransportUp() << ", port out "
            << wnd->Port().OutQueueBytes();
        EXPECT_TRUE(stream->Complete());
        EXPECT_TRUE(stream->IntactPrefix());
    } else {
        qvsys::CFakeClock& clock = testClock.Fake();
        // The clock moves once the program's reads have stopped, the port's queue toward it
        // stands still and the window's watch has looked at it several times: a byte the
        // program's side still took after the move would start the 30 s again.
        ASSERT_TRUE(qvtest::WaitFor([&] { return stream->ReadingStopped(); }));
        std::uint32_t last = 0;
        int looks = 0;
        auto since = std::chrono::steady_clock::now();
        ASSERT_TRUE(qvtest::WaitFor([&] {
            const std::uint32_t waiting = wnd->Port().OutQueueBytes();
            const auto now = std::chrono::steady_clock::now();
            if (waiting != last) {
                last = waiting;
                since = now;
                looks = 0;
            }
            return waiting > CSerialRunWnd::kOutLowWater && ++looks > 20 && now - since >= std::chrono::milliseconds(300);
        }));
        clock.Advance(CSerialRunWnd::kOutStallMs - 1000);
        qvtest::WaitFor([] { return false; }, std::chrono::milliseconds(300));
        const auto logged = [&] {
            for (const std::string& line : wnd->ListLines(IDC_LOG_LIST))
                if (line.find("30秒未读取数据") != std::string::npos)
                    return true;
            return false;
        };
        EXPECT_FALSE(logged());
        clock.Advance(2000);
        EXPECT_TRUE(qvtest::WaitFor(logged)) << ::testing::PrintToString(wnd->ListLines(IDC_LOG_LIST))
                                             << wnd->RTClient()->PortReceiver().IsReceiveHeld();
    }
    // The link stayed up all along.
    EXPECT_TRUE(wnd->RTClient()->IsTransportUp());
    for (const std::string& line : wnd->ListLines(IDC_LOG_LIST))
        EXPECT_EQ(line.find("链路中断"), std::string::npos) << line;
    if (!c.tunnel) {
        EXPECT_EQ(server.TcpConnections(), 1u) << "the link was redialled";
    }
    EXPECT_EQ(boxes.Count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Pauses, SerialSlowProgram,
                         ::testing::Values(SlowCase{false, 5000}, SlowCase{false, 20000}, SlowCase{false, -1},
                                           SlowCase{true, 5000}, SlowCase{true, 20000}, SlowCase{true, -1}),
                         [](const ::testing::TestParamInfo<SlowCase>& info) {
                             const SlowCase& c = info.param;
                             return (c.tunnel ? std::string("Tunnel") : std::string()) +
                                    (c.pauseMs < 0 ? std::string("NeverReadsAgain")
                                                   : "Pause" + std::to_string(c.pauseMs / 1000) + "s");
                         });

TEST_F(SerialRunWndTest, SttyOnThePortRaisesBaudAndStopBitEvents)
{
    wnd->Click(IDC_START);
    ASSERT_TRUE(module->m_bRunning);
    const QString link = QString::fromStdString((ports.path() / "COM23").string());
    ASSERT_EQ(QProcess::execute("stty", {"-F", link, "19200", "cstopb"}), 0);
    ASSERT_TRUE(qvtest::WaitFor([&] { return HasTrace("Application has set StopBits to 2.\r\n"); }));
    EXPECT_TRUE(HasTrace("Application has set baud rate to 19200.\r\n"));
    wnd->Click(IDC_STOP);
}

TEST_F(SerialRunWndTest, StopWhileCatHoldsThePortShowsTheNoticeAndEndsTheChannel)
{
    wnd->Click(IDC_START);
    ASSERT_TRUE(module->m_bRunning);
    const pid_t cat = qvsys::StartProcess("/bin/cat", {(ports.path() / "COM23").string()});
    ASSERT_GT(cat, 0);
    ASSERT_TRUE(qvtest::WaitFor([&] {
        std::lock_guard lock(traceLock);
        for (const std::string& line : trace)
            if (line.find("PID:" + std::to_string(cat)) != std::string::npos)
                return true;
        return false;
    }));
    wnd->Click(IDC_STOP);
    EXPECT_FALSE(module->m_bRunning);
    EXPECT_TRUE(wnd->Control(IDC_START)->isEnabled());
    EXPECT_FALSE(wnd->Control(IDC_STOP)->isEnabled());
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.LastText(), "有程序正在使用该端口,请注意释放端口!");
    EXPECT_EQ(boxes.Asked()[0].caption, "CorvletPH");
    qvsys::TerminateProcess(cat);

    // The port stayed: the next start takes it again.
    wnd->Click(IDC_START);
    EXPECT_TRUE(module->m_bRunning);
    EXPECT_EQ(boxes.Count(), 1u);
    wnd->Click(IDC_STOP);
    EXPECT_FALSE(fs::exists(fs::symlink_status(ports.path() / "COM23")));
}

// A server given by name: the Start goes on from the lookup's answer, and the port's data go
// straight to the link as after a Start that went on at once.
TEST_F(SerialRunWndTest, AStartThatWaitedForTheServersNameSendsStraightToTheLink)
{
    qvtest::CHeldNames names({{"serial.plant", "127.0.0.1"}}, true);
    PortHubApp().m_progServers[0].m_strAddr = "serial.plant";
    wnd->Click(IDC_START);
    ASSERT_TRUE(qvtest::WaitFor([&] { return names.Waiting() == 1; }));
    EXPECT_FALSE(module->m_bRunning);
    names.Release();
    ASSERT_TRUE(qvtest::WaitFor(
        [&] { return wnd->LinkState() == 1 && wnd->RTClient()->PortSender().Direct().IsOpen(); }));
}

TEST_F(SerialRunWndTest, WithoutTheLayerOrWithABadNameNothingStarts)
{
    PortHubApp().m_bVspcReady = 0;
    wnd->Click(IDC_START);
    EXPECT_EQ(boxes.LastText(), "未安装驱动包!");
    EXPECT_FALSE(module->m_bRunning);
    PortHubApp().m_bVspcReady = 1;
    module->m_strLocalPort = "COM/1";
    wnd->Click(IDC_START);
    EXPECT_FALSE(module->m_bRunning);
    ASSERT_EQ(boxes.Count(), 2u);
    EXPECT_EQ(boxes.Asked()[1].caption, "CorvletPH");
}

} // namespace
} // namespace qvporthub
