// The channel monitor page: its requests at the fake platform, the channel list and packet
// rows, the filter, copying, polling paced by the clock, and the kept-message limit.
#include "console/devicewnd/tests/ChannelMonitorFixture.h"
#include "testpeers/FakeDemo.h"

#include "console/devicewnd/BoxFormAPE.h"
#include "console/devicewnd/BoxFormDXDiag.h"
#include "console/devicewnd/BoxFormECatch.h"
#include "console/devicewnd/BoxFormMM.h"
#include "console/devicewnd/BoxFormRTLogModule.h"
#include "console/devicewnd/BoxFormSOE.h"
#include "console/devicewnd/BoxFormTmJitter.h"
#include "console/devicewnd/BoxTabView.h"

#include "common/sys/FakeClock.h"
#include "common/text/StringFormat.h"
#include "common/text/TimeText.h"
#include "common/text/qt/QtText.h"
#include "tests/support/WidgetChecks.h"

#include <QAction>
#include <QMdiArea>
#include <QMenu>
#include <QTableView>

#include <functional>
#include <memory>

namespace {

using namespace chanmontest;

// A new page has no channel, no polling and no recording. The filter's text and its apply button
// stay disabled until the filter is checked, and neither timer runs before its function is
// started.
TEST_F(ChannelMonitorTest, OpensIdle)
{
    // OpenPage makes the page itself the gateway's target window, so no tab view stands between
    // the replies and the page.
    auto page = OpenPage();
    EXPECT_EQ(page->ComboCount(), 1);
    EXPECT_EQ(page->ComboText(0), "---");
    EXPECT_EQ(page->ControlText(CBoxFormIoChannel::kIdInterval), "10");
    // Q counts the polls sent by the timer, A the answers taken for the current channel.
    EXPECT_EQ(page->ControlText(CBoxFormIoChannel::kIdCounters), "Q:0 A:0");
    EXPECT_EQ(page->ControlText(CBoxFormIoChannel::kIdRecord), "开始记录");
    EXPECT_FALSE(page->IsControlEnabled(CBoxFormIoChannel::kIdFilterText));
    EXPECT_FALSE(page->IsControlEnabled(CBoxFormIoChannel::kIdApply));
    EXPECT_FALSE(page->HasTimer(CBoxFormIoChannel::kPollTimer));
    EXPECT_FALSE(page->HasTimer(CBoxFormIoChannel::kRecordTimer));
    EXPECT_EQ(page->Model().columnCount(), 5);
    // The caller owns the menu that is built, hence the unique_ptr.
    std::unique_ptr<QMenu> menu(page->BuildContextMenu());
    std::vector<int> ids;
    for (QAction* a : menu->actions())
        ids.push_back(a->data().toInt());
    // The actions carry their command ids as data, and the comparison fixes their order as well.
    EXPECT_EQ(ids, (std::vector<int>{40001, 40002, 40003}));
}

// The list reply fills the combo through the real reply handling; every request carries
// the exact fields the gateway expects.
TEST_F(ChannelMonitorTest, RequestsAndChannelListThroughTheFake)
{
    Connect();
    auto page = OpenPage();
    // The reply has to be in place before the request goes out, as the fake answers from what it
    // has been given.
    fake.SetKMsgReply(KMSG_FETCH_CHANNEL_LIST,
                      {Reply(0, 0, ChannelListData({{"COM1", "串口1"}}, {{"UP1", "上行"}}))});
    page->RefreshChannelList();
    // Three entries: the "---" placeholder, one acquisition channel and one forwarding channel.
    ASSERT_TRUE(qvtest::WaitFor([&] { return page->ComboCount() == 3; }));
    EXPECT_EQ(page->ComboText(1), "[采集]:串口1 -COM1");
    EXPECT_EQ(page->ComboText(2), "[转发]:上行 -UP1");
    // Filling the list picks nothing. There is no current channel until an entry is selected.
    EXPECT_EQ(page->CurrentChannel(), nullptr);

    // Item 2 is UP1, a forwarding channel of kind 1, which is where the value 1 and the text "UP1"
    // in the table below come from.
    page->SelectComboItem(2);
    page->QueryChannel();
    page->SendECatchCommand(CBoxFormIoChannel::kIdECatchOn);
    page->SendECatchCommand(CBoxFormIoChannel::kIdECatchOff);
    // The link keeps the order of its frames, so once the second of these commands is there the
    // two requests before them are there too.
    ASSERT_TRUE(WaitSent(KMSG_ECATCH_CMD, 2));
    // The value is the channel's kind. The param tells the two capture commands apart, 1 for on
    // and 2 for off, while the list request names no channel and leaves both at 0.
    const struct {
        std::int32_t kind, param, value;
        const char* text;
    } want[] = {{KMSG_FETCH_CHANNEL_LIST, 0, 0, ""},
                {KMSG_FETCH_CHANNEL_MSG, 1, 1, "UP1"},
                {KMSG_ECATCH_CMD, 1, 1, "UP1"},
                {KMSG_ECATCH_CMD, 2, 1, "UP1"}};
    const auto sent = Sent();
    // The exact size also shows that no further request was sent along the way.
    ASSERT_EQ(sent.size(), std::size(want));
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].Kind(), want[i].kind) << i;
        EXPECT_EQ(sent[i].m_strSN, kSn) << i;
        EXPECT_EQ(sent[i].m_nParam, want[i].param) << i;
        EXPECT_EQ(sent[i].m_nParam2, want[i].value) << i;
        EXPECT_EQ(sent[i].m_strText, want[i].text) << i;
        EXPECT_EQ(sent[i].m_nFirst, 0) << i;
        EXPECT_EQ(sent[i].m_nExt[3], 0) << i;
        EXPECT_TRUE(sent[i].m_strExt.empty()) << i;
        EXPECT_TRUE(sent[i].m_data.empty()) << i;
    }
    EXPECT_EQ(page->QueryCount(), 0u); // a query by hand is not counted
}

TEST_F(ChannelMonitorTest, PacketsArriveAsRows)
{
    Connect();
    auto page = OpenPage();
    LoadChannels(*page);
    page->SelectComboItem(1);
    const std::int32_t t = LocalSeconds(2024, 3, 5, 8, 9, 10);
    // The three packets cover the three directions: 0 is shown as received, 1 as sent and 2 as
    // "---".
    fake.SetKMsgReply(KMSG_FETCH_CHANNEL_MSG,
                      {PacketReply(0, "COM1", {Packet(0, "读", {0x01, 0x03, 0x0A}, t, 7),
                                               Packet(1, "long", Seq(600), t, 8),
                                               Packet(2, "链路断开", {0x55}, t, 9)})});
    // With this option a blank follows each byte, the last one included, so three bytes become "01
    // 03 0A ".
    page->SetChecked(CBoxFormIoChannel::kIdBlank, true);
    page->QueryChannel();
    ASSERT_TRUE(qvtest::WaitFor([&] { return page->Model().Count() == 3; }));
    EXPECT_EQ(Row(*page, 0), (std::vector<std::string>{"2024-03-05 08:09:10 007", "COM1", "接收", "读", "01 03 0A "}));
    std::string hex512;
    // Seq starts again at 0 after 255, hence the mask. A row shows the first 512 of the 600 bytes
    // and then "...".
    for (int i = 0; i < 512; ++i)
        hex512 += qvtext::FormatStdString("%02X ", i & 0xFF);
    EXPECT_EQ(Row(*page, 1)[2], "发送");
    EXPECT_EQ(Row(*page, 1)[4], hex512 + "...");
    // For direction 2 the packet's text takes the place of the dump in the last column, and the
    // text column stays empty. Its byte 0x55 is not shown.
    EXPECT_EQ(Row(*page, 2), (std::vector<std::string>{"2024-03-05 08:09:10 009", "COM1", "---", "", "链路断开"}));
    EXPECT_EQ(page->KeptCount(), 3u);
    // One reply counts once however many packets it holds, here three. Q stays 0 because the query
    // was made by hand.
    EXPECT_EQ(page->ControlText(CBoxFormIoChannel::kIdCounters), "Q:0 A:1");

    // A notice with nothing pending for the current channel leaves the counters alone; one
    // whose reply held no packet still counts.
    page->OnBoxData(BOXPAGE_IOCHANNEL, 2);
    EXPECT_EQ(page->AnswerCount(), 1u);
    // Deliver with no packets still puts the channel on the pending list, and that is what makes
    // the notice count.
    Deliver(*page, 0, "COM1", {});
    EXPECT_EQ(page->AnswerCount(), 2u);
    // Other page codes, the exception-capture command among them, are not for this page.
    page->OnBoxData(BOXPAGE_ECATCH_CMD, 2);
    // Under the page's own code the value 1 reloads the channel list. Here the combo and the
    // selection must stay as they are.
    page->OnBoxData(BOXPAGE_ECATCH, 1);
    EXPECT_EQ(page->ComboCount(), 3);
    EXPECT_EQ(page->CurrentChannel()->m_strName, "COM1");
}

TEST_F(ChannelMonitorTest, FilterRedisplaysKeptMessages)
{
    auto page = OpenPage();
    LoadChannels(*page);
    page->SelectComboItem(1);
    page->SetChecked(CBoxFormIoChannel::kIdBlank, true);
    // The dumps the filter sees are "01 03 0A ", an empty one and "02 ".
    Deliver(*page, 0, "COM1", {Packet(0, "a", {0x01, 0x03, 0x0A}), Packet(0, "empty", {}), Packet(1, "b", {0x02})});
    ASSERT_EQ(page->Model().Count(), 3);

    // The filter searches the dump as it is formatted. With blanks on, "03 0A" finds packet a
    // while "030A" finds nothing, and the empty packet matches none of the four.
    const struct {
        const char* filter;
        std::vector<std::string> texts;
    } cases[] = {{"0A", {"a"}}, {"030A", {}}, {"03 0A", {"a"}}, {"02", {"b"}}};
    for (const auto& c : cases) {
        page->SetControlText(CBoxFormIoChannel::kIdFilterText, c.filter);
        page->SetChecked(CBoxFormIoChannel::kIdFilterCheck, true);
        page->OnFilterCheck();
        std::vector<std::string> shown;
        for (int r = 0; r < page->Model().Count(); ++r)
            shown.push_back(page->Model().Cell(r, 3));
        EXPECT_EQ(shown, c.texts) << c.filter;
        // Filtering changes the rows only; the messages behind them are all kept.
        EXPECT_EQ(page->KeptCount(), 3u);
    }
    EXPECT_TRUE(page->IsControlEnabled(CBoxFormIoChannel::kIdApply));

    // "应用" takes the text for later packets only.
    page->SetControlText(CBoxFormIoChannel::kIdFilterText, "01");
    page->OnApplyFilter();
    // The row left is b, from the last filter "02". Applying "01" does not sort the rows already
    // shown again.
    EXPECT_EQ(page->Model().Count(), 1);
    EXPECT_EQ(page->Model().Cell(0, 3), "b");
    Deliver(*page, 0, "COM1", {Packet(0, "c", {0x01}), Packet(0, "d", {0x09})});
    // Packet c matches "01" and is added below b, while d with its dump "09 " is kept without a
    // row.
    ASSERT_EQ(page->Model().Count(), 2);
    EXPECT_EQ(page->Model().Cell(1, 3), "c");

    // Off: everything kept comes back, the empty packet included.
    page->SetChecked(CBoxFormIoChannel::kIdFilterCheck, false);
    page->OnFilterCheck();
    // The packets a, empty, b, c and d. The last one comes into view here for the first time.
    EXPECT_EQ(page->Model().Count(), 5);
    EXPECT_FALSE(page->IsControlEnabled(CBoxFormIoChannel::kIdFilterText));
    // Unchecking also drops the filter in force, so packets that arrive later are shown again.
    EXPECT_TRUE(page->FilterText().empty());
}

TEST_F(ChannelMonitorTest, SwitchingChannelClearsRowsButKeepsMessages)
{
    auto page = OpenPage();
    LoadChannels(*page);
    page->SelectComboItem(1);
    Deliver(*page, 0, "COM1", {Packet(0, "a", {0x01})});
    page->SelectComboItem(0); // "---" changes nothing
    EXPECT_EQ(page->Model().Count(), 1);
    page->SelectComboItem(2);
    // Choosing another real channel clears the rows at once, but the message from COM1 is still
    // kept.
    EXPECT_EQ(page->Model().Count(), 0);
    EXPECT_EQ(page->KeptCount(), 1u);
    page->OnFilterCheck();
    ASSERT_EQ(page->Model().Count(), 1);
    // A redisplayed row carries the name of the channel that is current now. The message arrived
    // under COM1 and is shown as UP1.
    EXPECT_EQ(page->Model().Cell(0, 1), "UP1");
    // Packets of a channel that is not current stay with the gateway.
    Deliver(*page, 0, "COM1", {Packet(0, "b", {0x02})});
    EXPECT_EQ(page->Model().Count(), 1);
    EXPECT_EQ(page->AnswerCount(), 1u); // only the first, while COM1 was current
}

// Five commands, each stopped by a different check. The scripted boxes record texts and captions
// in the order asked, so the calls must keep the order of the table below.
TEST_F(ChannelMonitorTest, CommandChecksAndTheirMessages)
{
    qvsys::CScriptedMessageBoxes boxes;
    auto page = OpenPage();
    page->RefreshChannelList(); // no link window
    Disconnected();
    // "---" is selected here as well, yet the message is about the link: the link is checked
    // before the channel.
    page->QueryChannel();
    Connect();
    page->QueryChannel(); // "---" selected
    page->SaveMessages(); // no current channel
    page->CopyMessages(); // nothing selected
    const std::vector<std::pair<std::string, std::string>> want = {
        {"通讯异常!", "提示"}, {"通讯中断!", "提示"}, {"请选择通道对象!", "提示"},
        {"请选择通道!", "提示"}, {"请先选择要复制的报文", ""}};
    const auto asked = boxes.Asked();
    ASSERT_EQ(asked.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(asked[i].text, want[i].first) << i;
        EXPECT_EQ(asked[i].caption, want[i].second) << i;
    }
    // Lets a request that had slipped through reach the fake before the log is read; otherwise the
    // empty result would prove nothing.
    Flush();
    EXPECT_TRUE(SentOfKind(KMSG_FETCH_CHANNEL_MSG).empty());
}

TEST_F(ChannelMonitorTest, CopiesUpToFiftyRows)
{
    qvsys::CScriptedMessageBoxes boxes;
    auto page = OpenPage();
    LoadChannels(*page);
    page->SelectComboItem(1);
    std::vector<CXBoxIoChannelMsg> packets;
    // Each packet starts with its own number, so the copied text shows which rows were taken.
    for (int i = 0; i < 51; ++i)
        packets.push_back(Packet(0, "p" + std::to_string(i), {static_cast<std::uint8_t>(i), 0xAB}));
    Deliver(*page, 0, "COM1", std::move(packets));
    // Both ends count, so this selects 51 rows, one more than may be copied. The whole copy is
    // refused and the clipboard stays untouched.
    SelectRows(*page, 0, 50);
    page->CopyMessages();
    EXPECT_EQ(boxes.LastText(), "复制数量过多,请不要超过50行!");
    EXPECT_TRUE(clip.empty());

    // The packets came in while this option was off. Copying formats the bytes anew with the
    // current setting, which is why the text below has blanks.
    page->SetChecked(CBoxFormIoChannel::kIdBlank, true);
    SelectRows(*page, 1, 2);
    page->CopyMessages();
    // Each message gives two lines, its text and then its dump, both ended by CR LF.
    EXPECT_EQ(clip, "p1\r\n01 AB \r\np2\r\n02 AB \r\n");
}

// Kept messages are cut at 4096 after an append, rows cleared once more than 4096 are shown:
// a row left from a freed message is skipped, never read.
TEST_F(ChannelMonitorTest, RowsOutlivingTheirMessageAreSkipped)
{
    qvsys::CScriptedMessageBoxes boxes;
    auto page = OpenPage();
    LoadChannels(*page);
    page->SelectComboItem(1);
    std::vector<CXBoxIoChannelMsg> packets;
    // One more than the 4096 messages kept, so exactly the oldest, p0, is cut after the append.
    for (int i = 0; i < 4097; ++i)
        packets.push_back(Packet(0, "p" + std::to_string(i), {0x01}));
    Deliver(*page, 0, "COM1", std::move(packets));
    EXPECT_EQ(page->KeptCount(), CBoxFormIoChannel::kMaxKept);
    // The row limit is tested before a row is added. The last packet found 4096 rows, which is not
    // more than the limit, and became row 4097.
    ASSERT_EQ(page->Model().Count(), 4097);
    SelectRows(*page, 0, 0); // message p0 is gone
    page->CopyMessages();
    // A selection made up solely of rows whose message is gone is treated like no selection.
    EXPECT_EQ(boxes.LastText(), "请先选择要复制的报文");
    SelectRows(*page, 0, 1);
    page->CopyMessages();
    // Row 0 is passed over and row 1 copied. The blank option is off here, so the dump is plain
    // "01".
    EXPECT_EQ(clip, "p1\r\n01\r\n");

    // The next row passes the row limit: all rows go first.
    Deliver(*page, 0, "COM1", {Packet(0, "last", {0x02})});
    ASSERT_EQ(page->Model().Count(), 1);
    EXPECT_EQ(page->Model().Cell(0, 3), "last");
    // Clearing the rows does not clear the messages. The new one pushed out the oldest, so the
    // count stays at the limit.
    EXPECT_EQ(page->KeptCount(), CBoxFormIoChannel::kMaxKept);
    // This is the call that drops both, the kept messages and the rows.
    page->ClearMessages();
    EXPECT_EQ(page->KeptCount(), 0u);
    EXPECT_EQ(page->Model().Count(), 0);
}

// Polling follows the clock: a tick before the interval has passed does nothing.
TEST_F(ChannelMonitorTest, PollingIntervalFollowsTheClock)
{
    // The fake clock stands still until it is advanced, so the intervals below are exact whatever
    // the speed of the machine.
    qvsys::CFakeClock& clock = testClock.Fake(1700000000);
    Connect();
    auto page = OpenPage();
    LoadChannels(*page);
    page->SelectComboItem(1);
    page->SetControlText(CBoxFormIoChannel::kIdInterval, "3");
    page->SetChecked(CBoxFormIoChannel::kIdPollCheck, true);
    page->OnPollCheck();
    // Three seconds is below the minimum of 5. The value is raised and also written back into the
    // edit field.
    EXPECT_EQ(page->ControlText(CBoxFormIoChannel::kIdInterval), "5");
    EXPECT_EQ(page->Interval(), 5);
    EXPECT_TRUE(page->HasTimer(CBoxFormIoChannel::kPollTimer));

    clock.Advance(4999);
    page->OnTimer(CBoxFormIoChannel::kPollTimer);
    // Advance takes milliseconds: 4999 is one short of the 5 seconds, and the next one makes the
    // poll due.
    EXPECT_EQ(page->QueryCount(), 0u);
    clock.Advance(1);
    page->OnTimer(CBoxFormIoChannel::kPollTimer);
    EXPECT_EQ(page->QueryCount(), 1u);
    EXPECT_EQ(page->ControlText(CBoxFormIoChannel::kIdCounters), "Q:1 A:0");

    // A new interval is taken at the next tick, which still polls; the one after waits for it.
    page->SetControlText(CBoxFormIoChannel::kIdInterval, "8");
    // These 5 seconds satisfy the old interval, which is still the one in force when the tick
    // comes.
    clock.Advance(5000);
    page->OnTimer(CBoxFormIoChannel::kPollTimer);
    EXPECT_EQ(page->Interval(), 8);
    EXPECT_EQ(page->QueryCount(), 2u);
    clock.Advance(7999);
    page->OnTimer(CBoxFormIoChannel::kPollTimer);
    // The 8 seconds count from the last poll, so 7999 milliseconds are not enough.
    EXPECT_EQ(page->QueryCount(), 2u);

    // The page's own timer notices the clock.
    clock.Advance(1);
    // OnTimer is not called by hand this time. Waiting runs the event loop, the page's timer fires
    // and finds the 8 seconds complete; as the clock then stands still, no further poll becomes
    // due.
    ASSERT_TRUE(qvtest::WaitFor([&] { return page->QueryCount() == 3u; }));
    // The counter rises when the page sends, which can be before the frame reaches the fake, so
    // the log needs a wait of its own.
    ASSERT_TRUE(WaitSent(KMSG_FETCH_CHANNEL_MSG, 3));
    EXPECT_EQ(SentOfKind(KMSG_FETCH_CHANNEL_MSG)[2].m_strText, "COM1");

    // An answer counts; toggling restarts both counters; off stops the timer.
    Deliver(*page, 0, "COM1", {});
    EXPECT_EQ(page->ControlText(CBoxFormIoChannel::kIdCounters), "Q:3 A:1");
    page->SetChecked(CBoxFormIoChannel::kIdPollCheck, false);
    // Stopping sets the counters from Q:3 A:1 back to zero.
    page->OnPollCheck();
    EXPECT_FALSE(page->HasTimer(CBoxFormIoChannel::kPollTimer));
    EXPECT_EQ(page->ControlText(CBoxFormIoChannel::kIdCounters), "Q:0 A:0");
}

// Polling runs unattended, so a missing link or channel must not raise the message boxes that the
// same checks raise for a query by hand.
TEST_F(ChannelMonitorTest, PollSkipsSilentlyWithoutLinkOrChannel)
{
    qvsys::CScriptedMessageBoxes boxes;
    qvsys::CFakeClock& clock = testClock.Fake(1700000000);
    auto page = OpenPage();
    LoadChannels(*page);
    page->SetControlText(CBoxFormIoChannel::kIdInterval, "abc");
    page->SetChecked(CBoxFormIoChannel::kIdPollCheck, true);
    page->OnPollCheck();
    // Text that is no number ends up at the same minimum of 5 as a value that is too small.
    EXPECT_EQ(page->ControlText(CBoxFormIoChannel::kIdInterval), "5");
    // The full interval passes before each tick, so the poll is due and it is the checks that hold
    // it back.
    clock.Advance(5000);
    page->OnTimer(CBoxFormIoChannel::kPollTimer); // no link window
    Disconnected();
    // With a channel selected, the link being down is the one reason left to skip the next poll.
    page->SelectComboItem(1);
    clock.Advance(5000);
    page->OnTimer(CBoxFormIoChannel::kPollTimer); // link down
    // A skipped poll is not counted as a query.
    EXPECT_EQ(page->QueryCount(), 0u);
    EXPECT_EQ(boxes.Count(), 0u);
}

} // namespace

namespace {

using namespace chanmontest;

// Inside a real device window: the tab view routes the replies to both pages.
TEST_F(ChannelMonitorTest, RepliesReachThePagesOfAnOpenWindow)
{
    Connect();
    App().m_nRegistMode = 0;
    // With no navigation window and follow mode 0, the window under test is the only party
    // concerned.
    App().m_hNaviWnd = 0;
    QMdiArea area;
    // Declared after the area it works on, so it is destroyed first.
    CModuleMultiDocTemplate windows(&area);
    // Opening the window makes its tab view the gateway's target, so replies now pass through the
    // view's routing, unlike in the tests that use OpenPage.
    CBoxDoc* open = windows.OpenBoxWindow(*box);
    ASSERT_NE(open, nullptr);
    open->m_pTabView->KillAllTimers(); // only the pages' requests
    // The pages are held in tab order under their base class. The cast gives null if the page at
    // that index is of another type, which the assertion below catches.
    auto* channels = dynamic_cast<CBoxFormIoChannel*>(open->m_pages[CBoxTabView::kTabIoChannel]);
    auto* ecatch = dynamic_cast<CBoxFormECatch*>(open->m_pages[CBoxTabView::kTabECatch]);
    ASSERT_TRUE(channels && ecatch);
    fake.SetKMsgReply(KMSG_FETCH_CHANNEL_LIST, {Reply(0, 0, ChannelListData({{"COM1", "a"}}, {}))});
    fake.SetKMsgReply(KMSG_FETCH_CHANNEL_MSG, {PacketReply(0, "COM1", {Packet(0, "p", {0x01})})});
    // The body ends in one default record, which becomes the single row awaited below.
    fake.SetKMsgReply(qvwire::KMSG_FETCH_ECATCH_RECORD, {Reply(0, 0, Bytes([](CBinArchive& ar) {
                                                                 ar.WriteUInt32(0);
                                                                 ar.WriteInt32(1);
                                                                 qvwire::CCorvletECatch rec;
                                                                 rec.Serialize(ar);
                                                             }))});
    fake.SetKMsgReply(KMSG_ECATCH_CMD, {Reply(0, 1, {})});
    channels->RefreshChannelList();
    ASSERT_TRUE(qvtest::WaitFor([&] { return channels->ComboCount() == 2; }));
    channels->SelectComboItem(1);
    // Sent before the query, so its reply is handled before the packets arrive.
    channels->SendECatchCommand(CBoxFormIoChannel::kIdECatchOn);
    channels->QueryChannel();
    ecatch->Query();
    ASSERT_TRUE(qvtest::WaitFor([&] { return channels->Model().Count() == 1 && ecatch->Model().Count() == 1; }));
    // The reply to the capture command passed through the window too, but only the packet reply
    // counts as an answer.
    EXPECT_EQ(channels->AnswerCount(), 1u);
    // Closed while the gateway and the area still exist, since closing writes to the gateway's
    // window fields.
    windows.CloseBoxWindow(*box);
}

// The demo platform lists its channels and answers a poll with the last second's traffic:
// a register read and its answer.
TEST_F(ChannelMonitorTest, DemoPlatformAnswersTheListAndAPoll)
{
    Connect();
    fake.SetKMsgScript(qvpeers::DemoPageScript(nullptr));
    auto page = OpenPage();
    page->RefreshChannelList();
    // Four entries: the placeholder and the three channels of the demo, the forwarding one last.
    ASSERT_TRUE(qvtest::WaitFor([&] { return page->ComboCount() == 4; }));
    EXPECT_EQ(page->ComboText(3), "[转发]:MQTT 上云 -UP1");
    page->SelectComboItem(1);
    page->QueryChannel();
    // One poll brings both rows, the gateway's request first and the device's answer after it.
    ASSERT_TRUE(qvtest::WaitFor([&] { return page->Model().Count() == 2; }));
    EXPECT_EQ(Row(*page, 0)[1], "COM1");
    EXPECT_EQ(Row(*page, 0)[2], "发送");
    // Only a fragment of the dump is checked, and the whole dump is printed if it is not found.
    EXPECT_NE(Row(*page, 0)[4].find("C4"), std::string::npos) << Row(*page, 0)[4];
    EXPECT_EQ(Row(*page, 1)[2], "接收");
}


// The time columns of the device window's record pages show a whole stamp (with its
// milliseconds where the page writes them) in a font larger than the one their widths were
// measured in, and never get narrower than given.
TEST_F(ChannelMonitorTest, TimeColumnsShowWholeStampsInAnyFont)
{
    // The same moment in both forms, without and with three digits of milliseconds; each page is
    // measured against the form it writes.
    const QString stamp = qvtext::GbkToQString(qvtext::TimeToText(1700000000));
    const QString stampMs = qvtext::GbkToQString(qvtext::TimeToTextMs(1700000000, 999));
    // The field given is the least width the column may have, and ms picks the stamp with
    // milliseconds.
    struct TCase {
        const char* name;
        std::function<std::unique_ptr<QWidget>()> make;
        std::function<QTableView*(QWidget&)> list;
        int column;
        int given;
        bool ms;
    };
    // In each row make and list must name the same class, because static_cast does not check it.
    // The pages are built by functions so that they are created under the font being tested.
    const TCase cases[] = {
        {"channel monitor", [&] { return std::unique_ptr<QWidget>(OpenPage().release()); },
         [](QWidget& w) { return static_cast<CBoxFormIoChannel&>(w).List(); }, 0, 150, true},
        {"SOE", [&] { return std::make_unique<CBoxFormSOE>(*doc); },
         [](QWidget& w) { return static_cast<CBoxFormSOE&>(w).List(); }, 0, 140, true},
        {"maintenance", [&] { return std::make_unique<CBoxFormMM>(*doc); },
         [](QWidget& w) { return static_cast<CBoxFormMM&>(w).List(); }, 0, 200, false},
        {"app events", [&] { return std::make_unique<CBoxFormAPE>(*doc); },
         [](QWidget& w) { return static_cast<CBoxFormAPE&>(w).List(); }, 0, 220, true},
        {"exceptions", [&] { return std::make_unique<CBoxFormECatch>(*doc); },
         [](QWidget& w) { return static_cast<CBoxFormECatch&>(w).List(); }, 0, 180, true},
        {"device log", [&] { return std::make_unique<CBoxFormRTLogModule>(*doc); },
         [](QWidget& w) { return static_cast<CBoxFormRTLogModule&>(w).List(); }, 1, 180, true},
        {"forwarding diagnosis", [&] { return std::make_unique<CBoxFormDXDiag>(*doc); },
         [](QWidget& w) { return static_cast<CBoxFormDXDiag&>(w).List(); }, 1, 260, false},
        {"clock", [&] { return std::make_unique<CBoxFormTmJitter>(*doc); },
         [](QWidget& w) { return static_cast<CBoxFormTmJitter&>(w).List(); }, 1, 260, false},
    };
    // 0 stands for the font the application already has. The 18 point font is in force until the
    // end of its pass.
    for (int points : {0, 18}) {
        std::unique_ptr<qvtest::CScopedAppFont> font;
        if (points)
            font = std::make_unique<qvtest::CScopedAppFont>(points);
        for (const TCase& c : cases) {
            // The page lives inside the font's scope and is destroyed before the font is put back;
            // list refers into it and must not outlive it.
            std::unique_ptr<QWidget> w = c.make();
            const QTableView& list = *c.list(*w);
            EXPECT_TRUE(qvtest::ColumnShowsWhole(list, c.column, c.ms ? stampMs : stamp)) << c.name << " " << points;
            // A column may grow with the font but must not shrink, so the channel monitor's time
            // column stays at 150 or more even where the stamp needs less.
            EXPECT_GE(qvtest::ColumnWidth(list, c.column), c.given) << c.name;
        }
    }
}

} // namespace
