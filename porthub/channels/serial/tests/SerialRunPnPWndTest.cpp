// The serial channel through the platform (kind 5) on a real virtual port, against the fake
// platform and the hub peer over loopback.
#include "SerialChannelFixture.h"

#include "common/sys/Process.h"
#include "common/wire/BinArchive.h"
#include "porthub/channels/frame/PnPRunWnd.h"
#include "porthub/channels/serial/SerialRunPnPWnd.h"
#include "porthub/core/links/PortOpBody.h"

#include <fstream>

namespace qvporthub {
namespace {

namespace fs = std::filesystem;

// The -1 defaults differ from the 53 and 0 the tests expect, so a number that was never read
// cannot pass a comparison.
struct THubData {
    std::string sn;
    qvsys::TGuid guid;
    std::int32_t subCommand = -1;
    std::int32_t packed = -1;
    std::string data;
};

// The archive is positional, so the reads must keep this order: box number, 16 raw GUID bytes,
// sub-command, then the stored data with its packed flag. For an announce only the first two
// fields are compared.
THubData ReadHubData(const std::vector<std::uint8_t>& payload)
{
    THubData out;
    qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, payload.data(), static_cast<int>(payload.size()));
    std::uint8_t guid[16] = {};
    ar.ReadStdString(out.sn);
    ar.ReadRaw(guid, 16);
    out.guid = qvsys::TGuid::FromBytes(guid);
    ar.ReadInt32(out.subCommand);
    out.data = ReadStoredPortData(ar, out.packed);
    return out;
}

// A kind 5 channel on COM21 with its run window, created but not started. The window is built on a
// reference to the channel, so the channel is made first and declared first, and the window goes
// first at the end.
class SerialRunPnPWndTest : public SerialChannelFixture {
protected:
    void SetUp() override
    {
        SerialChannelFixture::SetUp();
        module = MakeChannel<CModuleSerialPnP>(kModuleSerialPnP, "COM21");
        // Lies below the minimum of 30, so the first test can see Start raise it.
        module->m_nTimeout = 10;
        module->m_params.m_nSpeed = 50;
        wnd = std::make_unique<CSerialRunPnPWnd>(*module);
        wnd->Create();
    }
    void TearDown() override
    {
        // The window must go while the serial layer is still open, since the base TearDown closes
        // that layer.
        wnd.reset();
        SerialChannelFixture::TearDown();
    }
    // Counts matching log lines, not matches: a line that holds the text twice adds 1.
    std::size_t LogCount(const std::string& text) const
    {
        std::size_t n = 0;
        for (const std::string& line : wnd->ListLines(IDC_LOG_LIST))
            n += line.find(text) != std::string::npos ? 1 : 0;
        return n;
    }

    std::unique_ptr<CModuleSerialPnP> module;
    std::unique_ptr<CSerialRunPnPWnd> wnd;
};

// Follows one channel from Start to Stop: announce, link and open requests, two chunks out, four
// replies in, then the removal of the port.
TEST_F(SerialRunPnPWndTest, StartAnnouncesAndOpensThroughThePlatformAndDataGoesAsHubPackets)
{
    EXPECT_EQ(wnd->ControlText(IDC_TIMEOUT), "10");  // the stored timeout, not 300
    wnd->Click(IDC_START);
    ASSERT_TRUE(module->m_bRunning);
    EXPECT_EQ(module->m_nTimeout, 30);  // below 30 becomes 30

    ASSERT_TRUE(WaitHub(HUB_CMD_PNP_ANNOUNCE));
    const auto announce = HubGot(HUB_CMD_PNP_ANNOUNCE)[0];
    EXPECT_TRUE(announce.platform);
    const THubData head = ReadHubData(announce.payload);
    EXPECT_EQ(head.sn, "QV10010001");
    EXPECT_EQ(head.guid, module->m_guid);

    ASSERT_TRUE(WaitPortOp(PORTOP_PNP_LINK));
    ASSERT_TRUE(WaitPortOp(51));
    const auto link = PortOps(PORTOP_PNP_LINK)[0];
    EXPECT_EQ(Ints(link.values, 4), (std::vector<std::int32_t>{2, 0, 0, 0}));  // 2, 0, 0, ""
    const auto open = PortOps(51)[0];
    EXPECT_EQ(open.sn, "QV10010001");
    // timeout, 0, speed, gateway port, baud, data bits, stop-bits index, parity index
    EXPECT_EQ(Ints(open.values, 8), (std::vector<std::int32_t>{30, 0, 50, 2, 9600, 8, 2, 1}));

    const int fd = OpenLink("COM21");
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "hello", 5), 5);
    // Waiting for the first packet keeps the writes apart. Otherwise one read could take all 11
    // bytes as a single chunk, and the packet numbers 0 and 1 and the count of 2 would not hold.
    ASSERT_TRUE(WaitHub(HUB_CMD_PNP_DATA));
    ASSERT_EQ(::write(fd, "world!", 6), 6);
    ASSERT_TRUE(WaitHub(HUB_CMD_PNP_DATA, 2));
    const auto data = HubGot(HUB_CMD_PNP_DATA);
    EXPECT_TRUE(data[0].platform);
    EXPECT_EQ(data[0].words[0], 0u);
    EXPECT_EQ(data[0].words[1], 0u);  // word 2: the packet number
    EXPECT_EQ(data[1].words[1], 1u);
    const THubData first = ReadHubData(data[0].payload);
    EXPECT_EQ(first.subCommand, 53);
    EXPECT_EQ(first.packed, 0);
    EXPECT_EQ(first.data, "hello");
    EXPECT_EQ(ReadHubData(data[1].payload).data, "world!");
    // 5 bytes of "hello" and 6 of "world!" make 11. The display follows the port's counters with a
    // delay, hence the wait.
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->ControlText(IDC_TX_BYTES) == "11"; }));
    EXPECT_EQ(wnd->ControlText(IDC_TX_PACKETS), "2");

    // Gateway data with sequence numbers 5, 6, 8 and 9: one gap, after 6.
    for (std::uint16_t seq : {5, 6, 8, 9}) {
        const std::string reply = "r" + std::to_string(seq);
        wnd->OnPortReply(seq, module->m_strBoxSn, module->m_guid, 53, 0, {}, static_cast<std::int32_t>(reply.size()),
                         reinterpret_cast<const std::uint8_t*>(reply.data()));
    }
    // The line names 6, the last number received before the gap, not the missing 7. Starting at 5
    // counts as no loss.
    EXPECT_EQ(LogCount("数据包接收丢失记录:6"), 1u);
    EXPECT_EQ(LogCount("数据包接收丢失记录"), 1u);
    EXPECT_EQ(wnd->LostCount(), 1);
    EXPECT_EQ(wnd->ControlText(IDC_LOST), "1");
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->ControlText(IDC_RX_PACKETS) == "4"; }));
    // Four replies of two bytes each make 8, and they reach the program in the order they came.
    EXPECT_EQ(ReadLink(fd, 8), "r5r6r8r9");
    ::close(fd);

    // The program's descriptor is closed by now, so the port is free and Stop shows no box.
    wnd->Click(IDC_STOP);
    EXPECT_FALSE(module->m_bRunning);
    EXPECT_TRUE(WaitPortOp(52));
    EXPECT_EQ(boxes.Count(), 0u);
    EXPECT_TRUE(wnd->Control(IDC_START)->isEnabled());
    // symlink_status looks at the link itself; following it would report a dangling leftover link
    // as absent.
    EXPECT_FALSE(fs::exists(fs::symlink_status(ports.path() / "COM21")));
}

// Repeated sequence 0 must not be taken for a gap, unlike the numbered replies of the test above.
TEST_F(SerialRunPnPWndTest, RepliesThroughThePlatformReachThePortWithoutCountingLosses)
{
    wnd->Click(IDC_START);
    ASSERT_TRUE(WaitPortOp(51));
    const int fd = OpenLink("COM21");
    ASSERT_GE(fd, 0);
    // The platform session's dispatcher passes sequence 0.
    const std::string sn = module->m_strBoxSn;
    wnd->OnPortReply(0, sn, module->m_guid, 53, 0, {}, 3, reinterpret_cast<const std::uint8_t*>("abc"));
    wnd->OnPortReply(0, sn, module->m_guid, 53, 0, {}, 3, reinterpret_cast<const std::uint8_t*>("def"));
    EXPECT_EQ(wnd->LostCount(), 0);
    EXPECT_EQ(ReadLink(fd, 6), "abcdef");
    // A reply for 53 without data leaves the response block alone; another one fills it.
    wnd->OnPortReply(0, sn, module->m_guid, 53, 0, "x", 0, nullptr);
    // The reply carried the text "x", yet the block stays empty because its command is 53.
    EXPECT_TRUE(wnd->ControlText(IDC_RESPONSE).empty());
    wnd->OnPortReply(0, sn, module->m_guid, 51, 7, "opened", 0, nullptr);
    EXPECT_NE(wnd->ControlText(IDC_RESPONSE).find("报文标识:51; 错误码=7"), std::string::npos);
    ::close(fd);
    wnd->Click(IDC_STOP);
}

// Drives the timer handlers by hand on a test clock, so no real minute has to pass.
TEST_F(SerialRunPnPWndTest, TimersReopenAnnounceAndProbe)
{
    module->m_nTimeout = 300;
    // SetUp created the window with 10 in this box, so the box is set as well as the channel.
    wnd->SetControlText(IDC_TIMEOUT, "300");
    wnd->Click(IDC_START);
    ASSERT_TRUE(WaitPortOp(51));
    // The first tick falls at 55 s and the second at 61 s, and the two together leave a single
    // request 50.
    clock.AdvanceSeconds(55);
    wnd->OnTimer(CPnPRunWnd::kTimer0);
    clock.AdvanceSeconds(6);
    wnd->OnTimer(CPnPRunWnd::kTimer0);
    ASSERT_TRUE(WaitPortOp(50));
    EXPECT_EQ(PortOps(50).size(), 1u);  // only after more than 60 s

    wnd->OnTimer(CPnPRunWnd::kTimer1);
    ASSERT_TRUE(WaitHub(HUB_CMD_LATENCY_TEST));
    const auto probe = HubGot(HUB_CMD_LATENCY_TEST)[0];
    // The timer's probe takes code 1 and the button's below takes 2, so both draw on one
    // numbering.
    EXPECT_EQ(probe.words[0], 1u);
    qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, probe.payload.data(), static_cast<int>(probe.payload.size()));
    std::string sn;
    std::uint8_t guid[16];
    std::int32_t kind = -1;
    ar.ReadStdString(sn);
    ar.ReadRaw(guid, 16);
    ar.ReadInt32(kind);
    EXPECT_EQ(kind, 5);
    EXPECT_EQ(LogCount("网络延时测试{编码:1}..."), 1u);
    // The first announce came from Start; 61 s on the clock since then make the second one due.
    EXPECT_TRUE(WaitHub(HUB_CMD_PNP_ANNOUNCE, 2));  // nothing sent for 30 s

    wnd->Click(IDC_LATENCY);
    EXPECT_EQ(LogCount("网络延时测试{编码:2} 发送..."), 1u);
    wnd->Click(IDC_STOP);
}

// A port still in use must not keep the channel running: Stop completes and tells the user once.
TEST_F(SerialRunPnPWndTest, StopWhileAProgramHoldsThePortStillEndsTheChannel)
{
    wnd->Click(IDC_START);
    ASSERT_TRUE(module->m_bRunning);
    // With no input of its own cat blocks reading the port, so it keeps the port open until it is
    // terminated.
    const pid_t cat = qvsys::StartProcess("/bin/cat", {(ports.path() / "COM21").string()});
    ASSERT_GT(cat, 0);
    // Once cat has the port open, it holds it.
    ASSERT_TRUE(qvtest::WaitFor([&] {
        for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(cat) + "/fd")) {
            // With an error code, a descriptor that vanishes between listing and reading gives an
            // empty path that does not match, instead of an exception.
            std::error_code ec;
            if (fs::read_symlink(entry.path(), ec).string().rfind("/dev/pts/", 0) == 0)
                return true;
        }
        return false;
    }));
    wnd->Click(IDC_STOP);
    EXPECT_FALSE(module->m_bRunning);
    EXPECT_TRUE(wnd->Control(IDC_START)->isEnabled());
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.LastText(), "有程序正在使用该端口,请注意释放端口!");
    EXPECT_EQ(boxes.Asked()[0].caption, "CorvletPH");
    qvsys::TerminateProcess(cat);
}

// Three failing starts in a row on one window; the box count runs on from one to the next.
TEST_F(SerialRunPnPWndTest, BadPortNamesAndAMissingLayerLeaveTheChannelStopped)
{
    module->m_strLocalPort = "../COM3";
    wnd->Click(IDC_START);
    EXPECT_FALSE(module->m_bRunning);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Asked()[0].caption, "CorvletPH");
    EXPECT_NE(boxes.LastText().find("plain"), std::string::npos);

    // An ordinary file occupies the name the port needs, so the start fails and the box names
    // COM22.
    std::ofstream(ports.path() / "COM22") << "taken";
    module->m_strLocalPort = "COM22";
    wnd->Click(IDC_START);
    EXPECT_FALSE(module->m_bRunning);
    ASSERT_EQ(boxes.Count(), 2u);
    EXPECT_NE(boxes.LastText().find("COM22"), std::string::npos);

    // COM22 is still blocked, but the text is now the one about the driver, so that check comes
    // before the port is opened.
    PortHubApp().m_bVspcReady = 0;
    wnd->Click(IDC_START);
    EXPECT_FALSE(module->m_bRunning);
    EXPECT_EQ(boxes.LastText(), "未安装驱动包!");
    // None of the three attempts asked the gateway to open its port.
    EXPECT_EQ(PortOps(51).size(), 0u);
}

// Open and link requests do not depend on the hub socket; only the data packets do.
TEST_F(SerialRunPnPWndTest, WithoutAHubSocketTheRequestsStillGoAndOneLineSaysSo)
{
    PortHubApp().m_pHubSocket = nullptr;
    wnd->Click(IDC_START);
    ASSERT_TRUE(module->m_bRunning);
    ASSERT_TRUE(WaitPortOp(51));
    EXPECT_EQ(PortOps(PORTOP_PNP_LINK).size(), 1u);
    const int fd = OpenLink("COM21");
    ASSERT_EQ(::write(fd, "a", 1), 1);
    // The port counts a chunk when it reads it, so the counter reaches 1 although nothing can
    // carry the byte to the hub. Waiting here also keeps "a" and "b" in separate chunks.
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->ControlText(IDC_TX_PACKETS) == "1"; }));
    ASSERT_EQ(::write(fd, "b", 1), 1);
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->ControlText(IDC_TX_PACKETS) == "2"; }));
    // Two chunks found no socket, but the log reports it once.
    EXPECT_EQ(LogCount("平台数据通道未打开"), 1u);
    EXPECT_TRUE(hub.Received().empty());
    ::close(fd);
    wnd->Click(IDC_STOP);
}

} // namespace
} // namespace qvporthub
