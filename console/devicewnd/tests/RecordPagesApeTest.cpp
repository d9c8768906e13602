// The app events page: the query dialog and the range it sends, the reply listed through
// the model, the detail dialog and the text export.
#include "testpeers/FakeDemo.h"
#include "console/devicewnd/BoxFormAPE.h"
#include "console/devicewnd/CVEventDetailDlg.h"
#include "console/devicewnd/CVEventQueryDlg.h"
#include "console/devicewnd/RecordRowsModel.h"
#include "console/devicewnd/tests/DiagPagesFixture.h"

#include "common/sys/FakeClock.h"
#include "common/text/TimeText.h"
#include "common/text/qt/QtText.h"
#include "console/model/QuickTimeRange.h"

#include <QAction>
#include <QMenu>

#include <fstream>
#include <iterator>
#include <memory>

namespace {

using namespace diagtest;
using qvwire::TAppEvent;
using qvwire::TCountedStr;

// Builds an event whose fields other than uid, time and content are fixed. The comma in the tag
// description matters to the export test. The menu and title checks below convert to and from GBK,
// so the Chinese literals have to be compiled as GBK bytes.
TAppEvent Event(std::int32_t uid, std::int32_t time, const char* content)
{
    TAppEvent e;
    e.uid = uid;
    e.timeSec = time;
    e.timeMs = 12;
    e.source = TCountedStr("逻辑");
    e.sourceModule = 3;
    e.sourceReason = TCountedStr("越限");
    e.tagName = TCountedStr("T1");
    e.tagDesc = TCountedStr("温度,高");
    e.level = 2;
    e.stateCode = -1;
    e.content = TCountedStr(content);
    return e;
}

// Packs the events into the payload of a scripted reply.
std::string EventsData(std::vector<TAppEvent> events)
{
    return qvpeers::AppEventsReplyData(std::move(events));
}

// Binary mode keeps the carriage returns; a text mode read on Windows would drop them and hide a
// wrong line ending. A file that cannot be opened reads as an empty string.
std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The remembered range lives for the process: each test puts it back.
class AppEventsTest : public DiagPagesTest {
protected:
    void SetUp() override
    {
        // The base set-up runs first, and TearDown mirrors this by restoring the range before the
        // base is torn down.
        DiagPagesTest::SetUp();
        savedFrom = App().m_tmEventQueryFrom;
        savedTo = App().m_tmEventQueryTo;
    }
    void TearDown() override
    {
        App().m_tmEventQueryFrom = savedFrom;
        App().m_tmEventQueryTo = savedTo;
        DiagPagesTest::TearDown();
    }
    std::int64_t savedFrom = 0;
    std::int64_t savedTo = 0;
};

TEST_F(AppEventsTest, QuerySendsTheChosenRangeAndListsTheReply)
{
    Connect();
    CBoxFormAPE page(*doc);
    // Makes this page the window the box reports to, so that the reply is listed here.
    box->m_hBoxWnd = page.TargetId();
    const std::int64_t from = 1700000000, to = 1700086400;
    // The runner stands in for the modal dialog: it fills the pickers, presses OK and hands back
    // the result, so the test does not block waiting for a user.
    page.SetQueryRunner([&](CCVEventQueryDlg& dlg) {
        dlg.SetPickers(from, to);
        dlg.OnOK();
        return dlg.result();
    });
    // The reply has to be in place before the command sends the query.
    fake.SetKMsgReply(KMSG_APP_EVENTS, {Reply(0, 0, EventsData({Event(7, 1700000100, "a"), Event(8, 1700000200, "b")}))});
    page.OnCommand(CBoxFormAPE::kIdQuery);
    // The reply arrives asynchronously, so the test waits for the rows before it looks at what was
    // sent.
    ASSERT_TRUE(qvtest::WaitFor([&] { return page.Model().Count() == 2; }));
    auto sent = SentOfKind(KMSG_APP_EVENTS);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].m_strSN, kSn);
    // The range travels in the two number parameters, start first, and the data part stays empty.
    EXPECT_EQ(sent[0].m_nParam, from);
    EXPECT_EQ(sent[0].m_nParam2, to);
    EXPECT_TRUE(sent[0].m_data.empty());
    // The confirmed range is remembered for the next dialog.
    EXPECT_EQ(App().m_tmEventQueryFrom, from);
    EXPECT_EQ(App().m_tmEventQueryTo, to);
    // A new dialog starts from the range that the last confirmed one left in the application
    // object.
    CCVEventQueryDlg next;
    EXPECT_EQ(next.Start(), from);
    EXPECT_EQ(next.End(), to);
    EXPECT_EQ(next.m_nFrom, from);

    // "查询全部" and "反序查询全部" close at once, whatever the pickers hold.
    for (int id : {CCVEventQueryDlg::kIdQueryAll, CCVEventQueryDlg::kIdQueryAllReverse}) {
        // The pickers hold an end before the start, which OK would refuse; these two buttons do
        // not look at them. The id is captured by value, so each runner keeps its own button.
        page.SetQueryRunner([id](CCVEventQueryDlg& dlg) {
            dlg.SetPickers(1700000000, 1600000000);
            dlg.OnQuick(id);
            return dlg.result();
        });
        page.Query();
    }
    // Three in total: the ranged query above and one for each button.
    ASSERT_TRUE(WaitSent(KMSG_APP_EVENTS, 3));
    sent = SentOfKind(KMSG_APP_EVENTS);
    // Everything is asked for with a start and an end of 0. In the reverse query the second
    // parameter is 1, which acts as a flag and not as an end time.
    EXPECT_EQ(sent[1].m_nParam, 0);
    EXPECT_EQ(sent[1].m_nParam2, 0);
    EXPECT_EQ(sent[2].m_nParam, 0);
    EXPECT_EQ(sent[2].m_nParam2, 1);
    EXPECT_EQ(App().m_tmEventQueryFrom, from); // not remembered
}

TEST_F(AppEventsTest, AWrongRangeKeepsTheDialogOpenAndSendsNothing)
{
    Connect();
    // Collects message boxes instead of showing them, so it has to exist before the query runs.
    qvsys::CScriptedMessageBoxes boxes;
    CBoxFormAPE page(*doc);
    // Starts as true, so the check for false also proves that the runner was called.
    bool accepted = true;
    page.SetQueryRunner([&](CCVEventQueryDlg& dlg) {
        // Equal ends are already wrong: the end has to lie after the start.
        dlg.SetPickers(1700000000, 1700000000);
        dlg.OnOK();
        accepted = dlg.result() == QDialog::Accepted;
        return QDialog::Rejected; // the user gives up
    });
    page.Query();
    EXPECT_FALSE(accepted);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Asked()[0].text, "时间选择有误");
    EXPECT_EQ(boxes.Asked()[0].caption, "提示");
    // Nothing can be waited for when no message is expected, so pending work is flushed before the
    // check.
    Flush();
    EXPECT_TRUE(SentOfKind(KMSG_APP_EVENTS).empty());
    EXPECT_EQ(App().m_tmEventQueryFrom, savedFrom);
}

TEST_F(AppEventsTest, QueryWithoutALiveLinkShowsNothing)
{
    qvsys::CScriptedMessageBoxes boxes;
    CBoxFormAPE page(*doc);
    int runs = 0;
    // Counts its calls and would accept. The count staying 0 shows that the page tests the link
    // before it opens the dialog, both when never connected and after the link is lost.
    page.SetQueryRunner([&](CCVEventQueryDlg&) { return ++runs, QDialog::Accepted; });
    page.Query();
    Disconnected();
    page.Query();
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(AppEventsTest, QuickButtonsSetThePickersFromTheClock)
{
    // The clock is set before the dialog exists, so the dialog and the expected ranges start from
    // the same moment.
    testClock.Fake(1700050000);
    CCVEventQueryDlg dlg;
    const struct {
        int id;
        EQuickTimeRange choice;
    } cases[] = {{CCVEventQueryDlg::kIdToday, EQuickTimeRange::Today},
                 {CCVEventQueryDlg::kIdYesterday, EQuickTimeRange::Yesterday},
                 {CCVEventQueryDlg::kIdLastThreeDays, EQuickTimeRange::LastThreeDays},
                 {CCVEventQueryDlg::kIdThisMonth, EQuickTimeRange::ThisMonth},
                 {CCVEventQueryDlg::kIdLastMonth, EQuickTimeRange::LastMonth}};
    for (const auto& c : cases) {
        dlg.OnQuick(c.id);
        // The expected range comes from the shared function, so this test covers which button
        // picks which range and not the calendar arithmetic.
        const TTimeRange want = QuickTimeRange(c.choice, 1700050000);
        EXPECT_EQ(dlg.Start(), want.from) << c.id;
        EXPECT_EQ(dlg.End(), want.to) << c.id;
        EXPECT_NE(dlg.result(), QDialog::Accepted); // the user still confirms
    }
}

TEST_F(AppEventsTest, RowsMenuAndScrollFlag)
{
    CBoxFormAPE page(*doc);
    // An event with only a uid and a tag name, to show how unset texts are listed.
    TAppEvent bare;
    bare.uid = -1;
    bare.tagName = TCountedStr("T9");
    box->m_lstAppEvents = {Event(7, 1700000100, "内容"), bare};
    // Only part 0 refills the list, although the box already holds two events.
    page.OnBoxData(BOXPAGE_APE, 1); // ignored
    EXPECT_EQ(page.Model().Count(), 0);
    page.OnBoxData(BOXPAGE_APE, 0);
    ASSERT_EQ(page.Model().Count(), 2);
    // The tag cell joins the description and the name in brackets, which makes nine cells out of
    // ten pieces.
    EXPECT_EQ(page.Model().Row(0).cells,
              (std::vector<std::string>{qvtext::TimeToTextMs(1700000100, 12), "7", "3", "逻辑", "越限",
                                        "温度,高 [T1]", "2", "-1", "内容"}));
    EXPECT_EQ(page.Model().Row(0).data, 1700000100);
    // The list prints the uid as unsigned, so -1 becomes 2^32 - 1. The detail dialog prints it
    // signed.
    EXPECT_EQ(page.Model().Cell(1, 1), "4294967295");
    EXPECT_EQ(page.Model().Cell(1, 5), " [T9]"); // an empty description
    EXPECT_EQ(page.Model().Cell(1, 3), "");

    // Builds a new menu for each call, because its entries follow the page's state. An entry
    // becomes its id followed by its text, and a separator a dash.
    const auto ids = [&] {
        std::unique_ptr<QMenu> menu(page.BuildContextMenu());
        std::vector<std::string> out;
        for (QAction* a : menu->actions())
            out.push_back(a->isSeparator() ? "-" : std::to_string(a->data().toInt()) + qvtext::QStringToGbk(a->text()));
        return out;
    };
    EXPECT_EQ(ids(), (std::vector<std::string>{"40003查询", "-", "40001清空", "40002停止滚动", "-", "40005导出到文本文件"}));
    // The entry names what a click would do next, so its text changes with the flag.
    page.OnCommand(CBoxFormAPE::kIdToggleScroll);
    // A remembered row is what adds the detail entry and the separator before it.
    page.m_nSelected = 0;
    EXPECT_EQ(ids(), (std::vector<std::string>{"40003查询", "-", "40001清空", "40002自动滚动", "-",
                                               "40005导出到文本文件", "-", "40004记录详情"}));

    page.OnCommand(CBoxFormAPE::kIdClear);
    EXPECT_EQ(page.Model().Count(), 0);
    EXPECT_TRUE(page.Copies().empty());
    // Clearing drops the page's rows and copies but leaves the box's own list alone.
    EXPECT_EQ(box->m_lstAppEvents.size(), 2u);
}

TEST_F(AppEventsTest, DetailShowsTheOlderOfTwoMatchesAndIsReused)
{
    CBoxFormAPE page(*doc);
    TAppEvent value = Event(9, 1700000300, "值");
    // The type has to say float for the data row to show the stored number.
    value.valueVt = TAppEvent::kValueTypeFloat;
    value.SetValueFloat(1.5f);
    // The first two events share uid and time and differ only in content. The lookup runs from the
    // front of the list, so choosing row 1 shows the content of row 0.
    box->m_lstAppEvents = {Event(5, 1700000000, "旧"), Event(5, 1700000000, "新"), value};
    page.OnBoxData(BOXPAGE_APE, 0);

    page.ShowDetail(); // no row remembered
    // The dialog is not made until there is a row to show.
    EXPECT_EQ(page.DetailDlg(), nullptr);
    page.m_nSelected = 1;
    page.OnCommand(CBoxFormAPE::kIdDetail);
    CCVEventDetailDlg* dlg = page.DetailDlg();
    ASSERT_NE(dlg, nullptr);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(qvtext::GbkToQString("应用事件详情"), dlg->windowTitle());
    ASSERT_EQ(dlg->Model().Count(), CCVEventDetailDlg::kRowCount);
    EXPECT_EQ(dlg->Model().Cell(16, 0), "Content");
    EXPECT_EQ(dlg->Model().Cell(16, 1), "旧");

    dlg->close(); // only hides
    EXPECT_FALSE(dlg->isVisible());
    page.m_nSelected = 2;
    page.ShowDetail();
    // The same dialog object is filled again, so rows of the earlier event must not remain; the
    // row count below checks that.
    EXPECT_EQ(page.DetailDlg(), dlg);
    EXPECT_TRUE(dlg->isVisible());
    ASSERT_EQ(dlg->Model().Count(), CCVEventDetailDlg::kRowCount);
    EXPECT_EQ(dlg->Model().Cell(0, 1), "9");
    EXPECT_EQ(dlg->Model().Cell(18, 0), "Value.Data");
    EXPECT_EQ(dlg->Model().Cell(18, 1), "1.500000");
}

TEST(EventDetailDlg, EveryPropertyInOrder)
{
    // The numbers are all different, so two swapped properties would show up.
    TAppEvent e; // texts never set
    e.uid = -3;
    e.transCode = 1;
    e.sourceModule = 2;
    e.fcode1 = 3;
    e.fcode2 = 4;
    e.tagTypeId = 5;
    e.function = 6;
    e.functionData = 7;
    e.timeSec = 1700000000;
    e.timeMs = 45;
    e.delayParam = 8;
    e.level = 9;
    e.stateCode = 10;
    e.valueVt = 11;
    e.userData = 12;
    CCVEventDetailDlg dlg;
    dlg.ShowEvent(e);
    const std::vector<std::pair<std::string, std::string>> want = {
        {"UID", "-3"}, {"TransCode", "1"}, {"Source", ""}, {"SourceModule", "2"}, {"SourceReason", ""},
        {"FCode1", "3"}, {"FCode2", "4"}, {"Tag.TypeID", "5"}, {"Tag.Name", ""}, {"Tag.Desc", ""},
        {"Function", "6"}, {"FunctionData", "7"}, {"Time", qvtext::TimeToTextMs(1700000000, 45)},
        {"Time.Delay.Param", "8"}, {"Level", "9"}, {"StateCode", "10"}, {"Content", ""}, {"Value.VT", "11"},
        {"Value.Data", "0.000000"}, {"UserData", "12"}, {"Rsv", ""}};
    // Has to stop the test on a mismatch, since the loop indexes the expected list by the dialog's
    // row count.
    ASSERT_EQ(dlg.Model().Count(), static_cast<int>(want.size()));
    for (int i = 0; i < dlg.Model().Count(); ++i) {
        EXPECT_EQ(dlg.Model().Cell(i, 0), want[i].first) << i;
        EXPECT_EQ(dlg.Model().Cell(i, 1), want[i].second) << i;
    }
}

TEST_F(AppEventsTest, ExportWritesTheHeaderAndTheRowsAsShown)
{
    qvtest::TempDir dir;
    CBoxFormAPE page(*doc);
    const std::string header = "时间,UID,分类,源,原因,标签,级别,状态,内容\r\n";

    // The chooser replaces the file dialog and its path lacks an extension.
    page.SetPathChooser([&] { return dir.path() / "empty"; }); // ".txt" is added
    page.ExportText();
    // With no rows the file still gets its header line.
    EXPECT_EQ(ReadAll(dir.path() / "empty.txt"), header);

    box->m_lstAppEvents = {Event(7, 1700000100, "a,b")};
    page.OnBoxData(BOXPAGE_APE, 0);
    // The extension check ignores case, so nothing is appended to this name.
    page.SetPathChooser([&] { return dir.path() / "one.TXT"; });
    page.OnCommand(CBoxFormAPE::kIdExport);
    // Cells are joined by commas without quoting. The commas inside the tag and the content
    // therefore stay bare, and this line has ten commas for nine cells.
    EXPECT_EQ(ReadAll(dir.path() / "one.TXT"),
              header + qvtext::TimeToTextMs(1700000100, 12) + ",7,3,逻辑,越限,温度,高 [T1],2,-1,a,b\r\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "one.TXT.txt"));

    // Cancelled, or a file that cannot be made: nothing is written and nothing breaks.
    page.SetPathChooser([] { return std::filesystem::path(); });
    page.ExportText();
    // The folder does not exist, and the export does not create it.
    page.SetPathChooser([&] { return dir.path() / "missing" / "x.txt"; });
    page.ExportText();
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
    // Called directly, the export reports the failure through its result.
    EXPECT_FALSE(CBoxFormAPE::AppEventExportTxt(dir.path() / "missing" / "x.txt", page.Model()));
}

} // namespace
