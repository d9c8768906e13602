// The state and clock diagnosis pages: their requests at the fake platform, the replies
// shown once the reply handling stored them, and gateway data cut short.
#include "testpeers/FakeDemo.h"
#include "console/devicewnd/BoxFormState.h"
#include "console/devicewnd/BoxTabView.h"
#include "console/devicewnd/BoxFormTmJitter.h"
#include "console/devicewnd/DiagRowsModel.h"
#include "console/devicewnd/tests/DiagPagesFixture.h"

#include "common/text/TimeText.h"
#include "common/wire/DeviceReplyRecords.h"

#include <QAction>
#include <QMdiArea>
#include <QMenu>

#include <memory>

namespace {

using namespace diagtest;

// Checks the state and clock pages at three depths: reply bodies turned straight into text,
// requests read back at the fake platform, and replies that travel over the link into the gateway
// model and from there to the page. For that last path the box must hold the page's target id, or
// a real device window must be open. NetworkData builds a network reply whose counts may promise
// more records than follow; a negative routesPresent ends the data before the route count.
std::string NetworkData(std::int32_t nics, std::int32_t nicsPresent, std::int32_t routes, std::int32_t routesPresent)
{
    return Bytes([&](CBinArchive& ar) {
        ar.WriteInt32(0);
        ar.WriteInt32(nics);
        for (int i = 0; i < nicsPresent; ++i)
            for (const char* s : {"eth", "10.0.0.", "255.0.0.0", "10.0.0.254", "00:11"})
                ar.WriteString(std::string(s) + std::to_string(i));
        if (routesPresent < 0)
            return; // cut before the route count
        ar.WriteInt32(routes);
        // The page shows the first three strings of a route; the fourth must still be read, or the
        // next route would start at the wrong place.
        for (int i = 0; i < routesPresent; ++i)
            for (const char* s : {"br-lan", "0.0.0.0", "10.0.0.1", "x"})
                ar.WriteString(s);
    });
}

TEST_F(DiagPagesTest, StateReplyTexts)
{
    const std::string twoNics = "网卡数量:2\r\n"
                                "\tName:eth0 IPv4:10.0.0.0 Mask:255.0.0.00 GW:10.0.0.2540 MAC:00:110\r\n"
                                "\tName:eth1 IPv4:10.0.0.1 Mask:255.0.0.01 GW:10.0.0.2541 MAC:00:111\r\n"
                                "\r\n\r\n路由项:0\r\n";
    // The parameter picks the layout: 0 run mode, 1 maintenance, 2 network, and 7 stands for one
    // the page does not know, which gives no text. Any level but zero, even -2, reads as safe
    // mode. The "%s" must appear unchanged, so device text is never used as a format. With a count
    // of 0x7FFFFFFF the heading prints 2147483647, but the listing ends after the one record
    // present.
    const struct {
        std::int32_t param;
        std::string data;
        std::string shown;
        std::int32_t third = 0; // the message's value after the parameter
    } cases[] = {
        {0, "", "设备运行在正常模式."},
        {0, "", "设备运行在安全模式{级别:3}", 3},
        // The level is never read from the data.
        {0, Bytes([](CBinArchive& ar) { ar.WriteInt32(3); }), "设备运行在正常模式."},
        {0, Bytes([](CBinArchive& ar) { ar.WriteInt32(0); }), "设备运行在安全模式{级别:-2}", -2},
        {1, Bytes([](CBinArchive& ar) { ar.WriteInt32(5); ar.WriteString("ok %s"); ar.WriteInt32(2); }),
         "Code:5 Status:2 Inf:ok %s"},
        {1, "", ""},
        {2, "", ""},
        {2, NetworkData(2, 2, 0, 0), twoNics},
        {2, NetworkData(0, 0, 1, 1), "网卡数量:0\r\n\r\n\r\n路由项:1\r\n\tDevice:br-lan Dest:0.0.0.0 GW:10.0.0.1\r\n"},
        // Counts beyond the data stop at its end.
        {2, NetworkData(0x7FFFFFFF, 1, 0, -1),
         "网卡数量:2147483647\r\n\tName:eth0 IPv4:10.0.0.0 Mask:255.0.0.00 GW:10.0.0.2540 MAC:00:110\r\n"
         "\r\n\r\n路由项:0\r\n"},
        {2, NetworkData(0, 0, 0x7FFFFFFF, 0), "网卡数量:0\r\n\r\n\r\n路由项:2147483647\r\n"},
        {7, Bytes([](CBinArchive& ar) { ar.WriteInt32(1); }), ""},
    };
    for (const auto& c : cases) {
        TKMsg reply = Reply(KMSG_FETCH_STATE, c.param, c.data);
        reply.m_nParam2 = c.third;
        EXPECT_EQ(CBoxFormState::ReplyBody(reply), c.shown) << c.param << " " << c.data.size();
    }
}

// The demo platform's state answers read as the page shows them.
TEST_F(DiagPagesTest, DemoStateAnswersReadWhole)
{
    // The script is called directly, without link or fake, so only the demo's data and the page's
    // reading of it are compared.
    const auto script = qvpeers::DemoPageScript(nullptr);
    // Indexed by the request parameter, so the order matters.
    const std::string shown[] = {"设备运行在正常模式.", "Code:0 Status:1 Inf:维护模式已启动",
                                 "网卡数量:1\r\n\tName:eth0 IPv4:192.168.1.10 Mask:255.255.255.0 GW:192.168.1.1 "
                                 "MAC:02:42:c0:a8:01:0a\r\n\r\n\r\n路由项:1\r\n\tDevice:eth0 Dest:0.0.0.0 GW:192.168.1.1\r\n"};
    for (int param = 0; param < 3; ++param) {
        TKMsg request;
        request.m_strSN = kSn;
        request.m_nKind = KMSG_FETCH_STATE;
        request.m_nParam = param;
        const auto replies = script(1, request);
        // An assertion and not an expectation, because front below needs a reply to exist.
        ASSERT_TRUE(replies && replies->size() == 1u) << param;
        EXPECT_EQ(CBoxFormState::ReplyBody(replies->front()), shown[param]) << param;
    }
}

TEST_F(DiagPagesTest, StateButtonsSendTheirParameters)
{
    Connect();
    CBoxFormState page(*doc);
    page.OnCommand(CBoxFormState::kIdRunMode);
    page.OnCommand(CBoxFormState::kIdStartMaint);
    page.OnCommand(CBoxFormState::kIdNetwork);
    // The buttons send 0, 1 and 2 in the order pressed, so once three messages are there the index
    // of each equals its parameter.
    ASSERT_TRUE(WaitSent(KMSG_FETCH_STATE, 3));
    const auto sent = SentOfKind(KMSG_FETCH_STATE);
    const std::string start = Bytes([](CBinArchive& ar) {
        ar.WriteInt32(1);
        ar.WriteInt32(0);
        ar.WriteInt32(0);
        ar.WriteString("");
        ar.WriteString("");
    });
    // Three integers take 12 bytes, and each empty string still takes 4 for its length, which
    // makes 20.
    ASSERT_EQ(start.size(), 20u);
    const std::string data[] = {"", start, ""};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(sent[i].m_strSN, kSn);
        EXPECT_EQ(sent[i].m_nParam, i);
        EXPECT_EQ(sent[i].m_strText, "");
        EXPECT_EQ(sent[i].m_data, data[i]) << i;
    }
}

TEST_F(DiagPagesTest, StatePageWithoutALiveLinkSendsNothing)
{
    qvsys::CScriptedMessageBoxes boxes;
    CBoxFormState page(*doc);
    page.SendFetchState(0); // no link window: nothing at all
    EXPECT_EQ(boxes.Count(), 0u);
    Disconnected();
    // With a window that is not connected the operator is told; without any window the page stayed
    // silent.
    page.SendFetchState(2);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Asked()[0].text, "网络断线");
    EXPECT_EQ(boxes.Asked()[0].caption, "提示");
}

TEST_F(DiagPagesTest, StateReplyReachesThePageThroughTheModel)
{
    Connect();
    CBoxFormState page(*doc);
    // Replies are announced to the window stored here, so without it the page would never show
    // them.
    box->m_hBoxWnd = page.TargetId();
    // Two replies in one envelope: only the second stays on screen.
    // The level travels as the message's third value, through the platform's envelope.
    TKMsg safe = Reply(0, 0, "");
    safe.m_nParam2 = 3;
    fake.SetKMsgReply(KMSG_FETCH_STATE, {Reply(0, 0, ""), safe});
    page.SendFetchState(0);
    // Waiting for the second reply's text ensures that both were handled before the first one's
    // absence is checked.
    ASSERT_TRUE(qvtest::WaitFor([&] { return page.Text().find("安全模式") != std::string::npos; }));
    EXPECT_EQ(page.Text().rfind("设备响应:", 0), 0u);
    EXPECT_EQ(page.Text().find("正常模式"), std::string::npos);
    EXPECT_NE(page.Text().find("\r\n\r\n设备运行在安全模式{级别:3}"), std::string::npos);
    // Showing a reply takes it out of the model, so a later repaint cannot show it twice.
    EXPECT_TRUE(box->m_lstStateReplies.empty());
}

std::string JitterData(const std::vector<qvwire::TJitterRecord>& recs)
{
    return qvpeers::JitterReplyData(recs);
}

TEST_F(DiagPagesTest, ClockQueryListsTheJumpsOrTheAllClearRow)
{
    Connect();
    CBoxFormTmJitter page(*doc);
    box->m_hBoxWnd = page.TargetId();
    // Any fixed time will do: the expected cells use the same conversion as the page, so no date
    // is written out here.
    const std::int32_t t = 1700000000;
    fake.SetKMsgReply(qvwire::KMSG_FETCH_TIMER_JITTER, {Reply(0, 0, JitterData({{t, 5}, {t + 60, -2}}))});
    page.Query();
    ASSERT_TRUE(qvtest::WaitFor([&] { return page.Model().rowCount() == 2; }));
    using Row = CDiagRowsModel::Row;
    EXPECT_EQ(page.Model().Rows()[0], (Row{"1", qvtext::TimeToText(t), "5"}));
    EXPECT_EQ(page.Model().Rows()[1], (Row{"2", qvtext::TimeToText(t + 60), "-2"}));
    const auto sent = SentOfKind(qvwire::KMSG_FETCH_TIMER_JITTER);
    // The fixture stopped the link's pace timer, so this single message can come only from Query.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].m_nParam, 0);
    EXPECT_TRUE(sent[0].m_data.empty());

    // "清空": the gateway's records go too; a repaint for another page changes nothing.
    page.Clear();
    EXPECT_TRUE(box->m_lstJitter.empty());
    EXPECT_EQ(page.Model().rowCount(), 0);
    page.OnBoxData(13, 0);
    EXPECT_EQ(page.Model().rowCount(), 0);

    fake.SetKMsgReply(qvwire::KMSG_FETCH_TIMER_JITTER, {Reply(0, 0, JitterData({}))});
    page.Query();
    // Clear left no rows, so a single row can come only from the new reply. An empty record list
    // is an answer too, and the page says so in place of a blank list.
    ASSERT_TRUE(qvtest::WaitFor([&] { return page.Model().rowCount() == 1; }));
    EXPECT_EQ(page.Model().Rows()[0], (Row{"--", "", "运行正常,无诊断数据"}));
}

TEST_F(DiagPagesTest, ClockMenuAndLinkMessages)
{
    qvsys::CScriptedMessageBoxes boxes;
    CBoxFormTmJitter page(*doc);
    std::unique_ptr<QMenu> menu(page.BuildContextMenu());
    std::vector<int> ids;
    for (QAction* a : menu->actions())
        ids.push_back(a->isSeparator() ? 0 : a->data().toInt());
    EXPECT_EQ(ids, (std::vector<int>{40000, 0, 40001}));
    // No link window exists yet and the page reports it, unlike the state page. The window made
    // next is not connected and gives a different text.
    page.Query();
    Disconnected();
    page.Query();
    ASSERT_EQ(boxes.Count(), 2u);
    EXPECT_EQ(boxes.Asked()[0].text, "通讯异常!");
    EXPECT_EQ(boxes.Asked()[1].text, "通讯中断!");
    EXPECT_EQ(boxes.Asked()[1].caption, "提示");
}

} // namespace

namespace {

using namespace diagtest;

// Inside a real device window: the tab view routes the stored replies to these pages.
TEST_F(DiagPagesTest, RepliesReachThePagesOfAnOpenWindow)
{
    Connect();
    // TearDown sets this back to 1, so the change does not reach other tests.
    App().m_nRegistMode = 0;
    App().m_hNaviWnd = 0;
    // Declared before the template that uses it, so it is destroyed after it.
    QMdiArea area;
    CModuleMultiDocTemplate windows(&area);
    CBoxDoc* open = windows.OpenBoxWindow(*box);
    ASSERT_NE(open, nullptr);
    open->m_pTabView->KillAllTimers(); // only the pages' requests
    auto* state = dynamic_cast<CBoxFormState*>(open->m_pages[CBoxTabView::kTabState]);
    auto* clock = dynamic_cast<CBoxFormTmJitter*>(open->m_pages[CBoxTabView::kTabTmJitter]);
    // The casts give null if a tab holds another kind of page, which stops the test before the
    // pointers are used.
    ASSERT_TRUE(state && clock);
    fake.SetKMsgReply(KMSG_FETCH_STATE, {Reply(0, 0, Bytes([](CBinArchive& ar) { ar.WriteInt32(0); }))});
    fake.SetKMsgReply(qvwire::KMSG_FETCH_TIMER_JITTER, {Reply(0, 0, JitterData({}))});
    state->SendFetchState(0);
    clock->Query();
    // The two replies arrive separately, so the wait ends only when both pages have theirs.
    ASSERT_TRUE(qvtest::WaitFor([&] {
        return state->Text().find("设备运行在正常模式.") != std::string::npos && clock->Model().rowCount() == 1;
    }));
    // Closed here while the box and the area still exist; TearDown drops the model that owns the
    // box.
    windows.CloseBoxWindow(*box);
}

} // namespace
