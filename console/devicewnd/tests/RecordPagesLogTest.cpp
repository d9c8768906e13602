// The device log page and the access statistics page: requests at the fake platform,
// replies through the model, the kept log that outlives the window, and row texts.
#include "testpeers/FakeDemo.h"
#include "testpeers/FakeToolReplies.h"
#include "console/devicewnd/BoxFormRTLog.h"
#include "console/devicewnd/BoxFormRTLogModule.h"
#include "console/devicewnd/BoxFormRxRep.h"
#include "console/devicewnd/DiagRowsModel.h"
#include "console/devicewnd/KVCurveCtrl.h"
#include "console/devicewnd/RecordRowsModel.h"
#include "console/devicewnd/tests/DiagPagesFixture.h"

#include "common/text/TimeText.h"
#include "common/text/qt/QtText.h"
#include "common/wire/KMsg.h"
#include "console/model/BoxRxStatus.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QTabWidget>

#include <memory>

namespace {

using namespace diagtest;
using qvwire::CLogObject;
using Cells = std::vector<std::string>;

// The number n goes into the time, the object and the text, so a row's text tells which record it
// came from.
CLogObject Log(int n, int type = 1, int source = 2, int level = 0)
{
    CLogObject r;
    r.m_nTime = 1700000000 + n;
    r.m_nMillis = 5;
    r.m_nType = type;
    r.m_nSource = source;
    r.m_nLevel = level;
    r.m_strObject = "obj" + std::to_string(n);
    r.m_strText = "日志" + std::to_string(n);
    return r;
}

// Packs count records, numbered from first, into one log reply.
std::string LogData(int count, int first = 0)
{
    std::vector<CLogObject> records;
    for (int i = 0; i < count; ++i)
        records.push_back(Log(first + i));
    return qvpeers::LogReplyData(records);
}

// An entry becomes its id followed by its text in GBK, and a separator a dash.
std::vector<std::string> MenuTexts(QMenu& menu)
{
    std::vector<std::string> out;
    for (QAction* a : menu.actions())
        out.push_back(a->isSeparator() ? "-" : std::to_string(a->data().toInt()) + qvtext::QStringToGbk(a->text()));
    return out;
}

// The demo platform answers the log query and both queries of the access page.
TEST_F(DiagPagesTest, DemoPlatformAnswersTheLogAndAccessQueries)
{
    Connect();
    fake.SetKMsgScript(qvpeers::DemoPageScript(nullptr));
    CBoxFormRTLog host(*doc);
    CBoxFormRTLogModule& page = *host.Module();
    // The box reports to the host, which passes the notice on to the page inside it.
    box->m_hBoxWnd = host.TargetId();
    page.OnCommand(CBoxFormRTLogModule::kIdQuery);
    ASSERT_TRUE(qvtest::WaitFor([&] { return page.Model().Count() == 4; }));
    EXPECT_EQ(page.Model().Cell(0, 4), "NET");

    CBoxFormRxRep rx(*doc);
    // The box has one target window, so it is switched to the second page before that page asks
    // for anything.
    box->m_hBoxWnd = rx.TargetId();
    rx.OnCommand(CBoxFormRxRep::kIdQuerySamples);
    ASSERT_TRUE(qvtest::WaitFor([&] { return rx.SampleModel().rowCount() == 6; }));
    EXPECT_EQ(rx.SampleModel().Rows()[0][4], "24");
    rx.OnCommand(CBoxFormRxRep::kIdQueryStatus);
    ASSERT_TRUE(qvtest::WaitFor([&] { return rx.StatusModel().rowCount() == 6; }));
    EXPECT_NE(rx.UpText(), "0.00");
    // Searching backwards from position 0 tests whether the text starts with this label.
    EXPECT_EQ(rx.Counters().rfind("接收包数:", 0), 0u);
    // The last of the six status rows, so the row count has to be checked first.
    EXPECT_EQ(rx.StatusModel().Rows()[5][1], "1");
}

TEST_F(DiagPagesTest, LogReplyOf5000RecordsKeepsTheNewest4096)
{
    Connect();
    CBoxFormRTLog host(*doc);
    CBoxFormRTLogModule& page = *host.Module();
    ASSERT_EQ(host.Tabs()->count(), 1);
    EXPECT_EQ(qvtext::QStringToGbk(host.Tabs()->tabText(0)), "在线日志");
    box->m_hBoxWnd = host.TargetId();
    // More records than the page keeps: 5000 - 4096 = 904 are dropped from the front, which leaves
    // obj904 to obj4999.
    fake.SetKMsgReply(qvwire::KMSG_FETCH_LOG, {Reply(0, 0, LogData(5000))});
    page.OnCommand(CBoxFormRTLogModule::kIdQuery);
    ASSERT_TRUE(qvtest::WaitFor([&] { return page.Model().Count() > 0; }));
    EXPECT_EQ(page.Model().Count(), 4096);
    EXPECT_EQ(page.Copies().size(), 4096u);
    EXPECT_EQ(page.Model().Cell(0, 4), "obj904");
    EXPECT_EQ(page.Model().Cell(4095, 4), "obj4999");
    // List 0 takes in new records and list 1 is the kept log. Listing the records moves them from
    // the first to the second, under the same limit of 4096.
    EXPECT_TRUE(box->m_lstLogs[0].empty());
    ASSERT_EQ(box->m_lstLogs[1].size(), 4096u);
    EXPECT_EQ(box->m_lstLogs[1].front()->m_strObject, "obj904");
    const auto sent = SentOfKind(qvwire::KMSG_FETCH_LOG);
    ASSERT_EQ(sent.size(), 1u);
    // The log query carries no range; both parameters are 0.
    EXPECT_EQ(sent[0].m_nParam, 0);
    EXPECT_EQ(sent[0].m_nParam2, 0);

    // A later reply appends; the oldest fall off both lists.
    fake.SetKMsgReply(qvwire::KMSG_FETCH_LOG, {Reply(0, 0, LogData(4, 5000))});
    page.Query();
    // The count is 4096 before and after this reply, so the wait has to look at the text of the
    // last row. Four records come in, so the first row moves from obj904 to obj908.
    ASSERT_TRUE(qvtest::WaitFor([&] { return page.Model().Cell(4095, 4) == "obj5003"; }));
    EXPECT_EQ(page.Model().Count(), 4096);
    EXPECT_EQ(page.Model().Cell(0, 4), "obj908");
    EXPECT_EQ(box->m_lstLogs[1].size(), 4096u);
}

TEST_F(DiagPagesTest, KeptLogOutlivesThePageAndNoticesWithoutRecordsAddNothing)
{
    CBoxFormRTLog host(*doc);
    CBoxFormRTLogModule& page = *host.Module();
    // Puts records straight into the list of new ones, as if a reply had been read.
    for (int i = 0; i < 3; ++i)
        box->m_lstLogs[0].push_back(std::make_unique<CLogObject>(Log(i)));
    host.OnBoxData(BOXPAGE_RTLOG, 1); // stops at the host
    // Delivers posted events now, so a count of 0 shows that the host passed nothing on and not
    // that the notice is still under way.
    QCoreApplication::sendPostedEvents(); // anything posted would arrive now
    EXPECT_EQ(page.Model().Count(), 0);
    host.OnBoxData(BOXPAGE_RTLOG, 0);
    // The host passes its notice on through the event queue, hence the wait.
    ASSERT_TRUE(qvtest::WaitFor([&] { return page.Model().Count() == 3; }));
    // The new list was emptied by the first notice, so a second one must not list the same records
    // again.
    page.OnBoxData(0, 0); // nothing new
    EXPECT_EQ(page.Model().Count(), 3);

    // "清空" empties the page only; a page made later lists the kept records.
    page.OnCommand(CBoxFormRTLogModule::kIdClear);
    EXPECT_EQ(page.Model().Count(), 0);
    EXPECT_TRUE(page.Copies().empty());
    // The kept log belongs to the box, so neither clearing nor closing a page empties it.
    EXPECT_EQ(box->m_lstLogs[1].size(), 3u);
    // A new page fills itself from the kept log when it is made, without any notice.
    CBoxFormRTLog later(*doc);
    EXPECT_EQ(later.Module()->Model().Count(), 3);
    EXPECT_EQ(later.Module()->Model().Cell(2, 4), "obj2");

    std::unique_ptr<QMenu> menu(page.BuildContextMenu());
    EXPECT_EQ(MenuTexts(*menu), (std::vector<std::string>{"50003查询", "50002清空", "50001停止滚动"}));
    // The entry names what a click would do next, so it now offers automatic scrolling.
    page.OnCommand(CBoxFormRTLogModule::kIdToggleScroll);
    menu.reset(page.BuildContextMenu());
    EXPECT_EQ(MenuTexts(*menu).back(), "50001自动滚动");
}

TEST_F(DiagPagesTest, LogRowTextsAndColours)
{
    const struct {
        CLogObject rec;
        Cells cells;
    } cases[] = {
        {Log(1, 1, 2), {"", qvtext::TimeToTextMs(1700000001, 5), "系统", "转发服务", "obj1", "日志1"}},
        {Log(1, 7, 16), {"", qvtext::TimeToTextMs(1700000001, 5), "客户端", "远程维护", "obj1", "日志1"}},
        // Out of the tables: type entry 0, source empty; 8 and 9 have no name.
        {Log(1, 9, 17), {"", qvtext::TimeToTextMs(1700000001, 5), "其他", "", "obj1", "日志1"}},
        {Log(1, -1, 8), {"", qvtext::TimeToTextMs(1700000001, 5), "其他", "", "obj1", "日志1"}},
        {Log(1, 0, 9), {"", qvtext::TimeToTextMs(1700000001, 5), "其他", "", "obj1", "日志1"}},
    };
    // The first cell is empty in all these rows; the time, type, source, object and text follow.
    for (const auto& c : cases)
        EXPECT_EQ(CBoxFormRTLogModule::MakeRow(c.rec).cells, c.cells);

    CLogObject early = Log(0);
    // The time text is then built from a zero date and -1 for hour, minute and second, while the
    // milliseconds are still padded to three digits.
    early.m_nTime = -100; // before 1970: no local time
    early.m_nMillis = 7;
    EXPECT_EQ(CBoxFormRTLogModule::MakeRow(early).cells[1], "0000-00-00 -1:-1:-1 007");

    EXPECT_EQ(CBoxFormRTLogModule::MakeRow(Log(0, 1, 1, 4)).text, QColor(0xFF, 0x7F, 0x27));
    EXPECT_EQ(CBoxFormRTLogModule::MakeRow(Log(0, 1, 1, 8)).text, QColor(0xFF, 0x28, 0x28));
    EXPECT_EQ(CBoxFormRTLogModule::MakeRow(Log(0, 1, 1, 16)).text, QColor(0xFF, 0x80, 0x80));
    // The level is compared as a whole and not bit by bit: 5 contains the bit of level 4 but gets
    // the default colour.
    EXPECT_EQ(CBoxFormRTLogModule::MakeRow(Log(0, 1, 1, 5)).text, CBoxFormRTLogModule::LevelColor(0));
}

// Packs a statistics reply. The sixteen counters hold 10 to 25, so a number on the page tells
// which index it was read from.
std::string RxStatusData(std::uint32_t up, std::uint32_t down, std::int32_t result,
                         const std::vector<TRxStatusRec>& recs)
{
    std::vector<std::int32_t> counters;
    for (int i = 0; i < 16; ++i)
        counters.push_back(10 + i);
    std::vector<qvpeers::RxStatusSample> samples;
    for (const auto& r : recs)
        samples.push_back({r.m_tmTime, r.m_wValue1, r.m_wValue2, r.m_nValue});
    return qvpeers::RxStatusReplyData(up, down, result, counters, samples);
}

// Packs samples, each a time and a word of state bits, into a reply.
std::string SwrData(const std::vector<qvwire::TSwrSample>& samples)
{
    return qvpeers::SwrReplyData(samples);
}

TEST_F(DiagPagesTest, AccessStatisticsAndSamplesThroughTheModel)
{
    Connect();
    CBoxFormRxRep page(*doc);
    box->m_hBoxWnd = page.TargetId();
    // One record with both 16-bit values at -1, so the row shows which of them is printed as
    // unsigned: the same bits read 65535 in one column and -1 in the other.
    fake.SetKMsgReply(KMSG_RXSTATUS, {Reply(0, 0, RxStatusData(1536, 2048, 0, {{1700000000, -1, -1, 3}}))});
    page.OnCommand(CBoxFormRxRep::kIdQueryStatus);
    ASSERT_TRUE(qvtest::WaitFor([&] { return page.StatusModel().rowCount() == 1; }));
    // Traffic is shown in units of 1024: 1536 / 1024 = 1.50 and 2048 / 1024 = 2.00.
    EXPECT_EQ(page.UpText(), "1.50");
    EXPECT_EQ(page.DownText(), "2.00");
    // Counter i holds 10 + i: received is index 1, sent index 0.
    EXPECT_EQ(page.Counters(), "接收包数:11 发送包数:10\r\nRevHeart:12 RevLogon:13 RevDbCfg:15\r\n"
                               "RevRTData:14\r\nRevFnCall:16");
    // 参数1 is the second 16-bit value unsigned, 参数2 the first signed.
    EXPECT_EQ(page.StatusModel().Rows()[0], (Cells{qvtext::TimeToText(1700000000), "3", "65535", "-1"}));

    // Module (bit 0) and CSQ 255 (bits 7-14) only.
    const std::uint32_t state = 1u | (0xFFu << 7);
    // The two states complement each other. The first sets bit 0 and bits 7 to 14, and the second,
    // 0x7E, sets bits 1 to 6, so a column that read the wrong bit would differ in one of the two
    // rows.
    fake.SetKMsgReply(qvwire::KMSG_FETCH_SWR_RECORD, {Reply(0, 0, SwrData({{1700000100, state}, {1700000200, 0x7Eu}}))});
    page.OnCommand(CBoxFormRxRep::kIdQuerySamples);
    ASSERT_TRUE(qvtest::WaitFor([&] { return page.SampleModel().rowCount() == 2; }));
    EXPECT_EQ(page.SampleModel().Rows()[0],
              (Cells{qvtext::TimeToText(1700000100), "1", "0", "0", "255", "0", "0", "0", "0"}));
    EXPECT_EQ(page.SampleModel().Rows()[1],
              (Cells{qvtext::TimeToText(1700000200), "0", "1", "1", "0", "1", "1", "1", "1"}));
    // The two queries go out as different kinds, and asking for samples does not send another
    // status query.
    const auto status = SentOfKind(KMSG_RXSTATUS);
    const auto samples = SentOfKind(qvwire::KMSG_FETCH_SWR_RECORD);
    ASSERT_EQ(status.size(), 1u);
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(status[0].m_nParam, 0);
    // The sample query passes 1 as its first parameter, where the status query passes 0.
    EXPECT_EQ(samples[0].m_nParam, 1);
    EXPECT_EQ(samples[0].m_nParam2, 0);

    // A refused statistics reply leaves the status list empty after the refill.
    fake.SetKMsgReply(KMSG_RXSTATUS, {Reply(0, 0, RxStatusData(0, 0, 1, {}))});
    // The result code of 1 marks the refusal. The wait for 0 rows works because one row is still
    // listed from the reply before.
    page.QueryStatus();
    ASSERT_TRUE(qvtest::WaitFor([&] { return page.StatusModel().rowCount() == 0; }));
    EXPECT_EQ(page.UpText(), "0.00");
    // The samples have a model of their own, which a status reply does not touch.
    EXPECT_EQ(page.SampleModel().rowCount(), 2);
}

TEST_F(DiagPagesTest, AccessStatisticsClearAndDeadLink)
{
    // Catches any message box from here on; the check at the end expects none from the queries
    // without a link.
    qvsys::CScriptedMessageBoxes boxes;
    CBoxFormRxRep page(*doc);
    // The traffic chart: one empty curve, values 0 to 1, a cross-hair.
    ASSERT_EQ(page.Chart()->CurveCount(), 1);
    EXPECT_EQ(page.Chart()->GetCurve(0)->m_strName, "MyCurve");
    EXPECT_EQ(page.Chart()->GetCurve(0)->Count(), 0u);
    EXPECT_EQ(page.Chart()->ValueMin(), 0);
    EXPECT_EQ(page.Chart()->ValueMax(), 1);
    EXPECT_TRUE(page.Chart()->CrossHair());

    // The box has no statistics object at this point, so the page has to cope with a null pointer.
    page.OnBoxData(BOXPAGE_RXREP, 0); // no statistics yet: an empty list
    EXPECT_EQ(page.StatusModel().rowCount(), 0);
    box->m_pRxStatus = std::make_unique<TBoxRxStatus>();
    box->m_pRxStatus->m_lstRecs.push_back(std::make_unique<TRxStatusRec>());
    // The record is already in the box, so the list staying empty shows that the part number was
    // refused.
    page.OnBoxData(BOXPAGE_RXREP, 2); // no such part
    EXPECT_EQ(page.StatusModel().rowCount(), 0);
    page.OnBoxData(BOXPAGE_RXREP, 0);
    EXPECT_EQ(page.StatusModel().rowCount(), 1);
    std::unique_ptr<QMenu> menu(page.BuildContextMenu());
    // Unlike the log page, this menu has a single entry and no query.
    EXPECT_EQ(MenuTexts(*menu), (std::vector<std::string>{"40001清空"}));
    page.OnCommand(CBoxFormRxRep::kIdClear);
    EXPECT_EQ(page.StatusModel().rowCount(), 0);

    // The first query runs before any connection and the later ones after the link is lost. All of
    // them return quietly.
    page.QueryStatus();
    Disconnected();
    page.QuerySamples();
    CBoxFormRTLog log(*doc);
    log.Module()->Query();
    EXPECT_EQ(boxes.Count(), 0u);
}

} // namespace
