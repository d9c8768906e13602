// The platform data page: the paged point list over the gateway's points, its refresh on
// WM_BOX_DATA, the in-page search, the snapshot window, the CSV export and the copy text.
#include "DbPageFixture.h"

#include "common/sys/ScriptedMessageBoxes.h"
#include "common/text/qt/QtText.h"
#include "console/devicewnd/BoxFindSensorWnd.h"
#include "console/devicewnd/BoxFormDb.h"
#include "console/devicewnd/BoxFormDbInfo.h"
#include "console/devicewnd/BoxFormDbSensor.h"
#include "console/devicewnd/BoxSnapshotWnd.h"
#include "console/devicewnd/BoxTabView.h"
#include "console/devicewnd/DbPointModel.h"
#include "console/devicewnd/SensorText.h"
#include "console/devicewnd/TextRowsModel.h"
#include "console/model/UserPrefs.h"
#include "console/model/VQAppState.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QItemSelectionModel>
#include <QTabWidget>
#include <QTableView>

#include <fstream>
#include <iterator>

namespace dbpagetest {
namespace {

// Reads the bytes as stored: binary mode keeps CR LF untouched, which the export checks compare. A
// file that cannot be opened gives an empty string, so a missing export shows up as a text
// mismatch.
std::string ReadFile(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The page is built by MakePage and not in a SetUp, so a test can first fill the box with points
// and then see what a new page makes of them.
class BoxFormDbTest : public DbPageFixture {
protected:
    // Dereferences page, so MakePage must have run first.
    CBoxFormDbSensor& List() { return *page->SensorPage(); }
    void MakePage() { page = std::make_unique<CBoxFormDb>(doc); }
    // As a member of the derived class the page is destroyed before the members of DbPageFixture.
    std::unique_ptr<CBoxFormDb> page;
};

TEST_F(BoxFormDbTest, PointListShowsThePagesOfTheGatewaysPoints)
{
    // At the default 1000 rows per page, 2500 points split into pages of 1000, 1000 and 500.
    LoadPoints(2500, [](int i) {
        return TPointDef{"P" + std::to_string(i + 1), "温度" + std::to_string(i + 1), 1, 7, 2};
    });
    MakePage();
    auto& list = List();
    EXPECT_EQ(list.PageCount(), 3);
    EXPECT_EQ(list.RowsEditText(), "1000");
    EXPECT_EQ(list.PageLabelText(), "第1页 共3页");
    ASSERT_EQ(list.Model().rowCount(), 1000);
    const auto& m = list.Model();
    EXPECT_EQ(m.CellText(0, CDbPointModel::kColSeq), "1");
    EXPECT_EQ(m.CellText(0, CDbPointModel::kColName), "P1");
    EXPECT_EQ(m.CellText(0, CDbPointModel::kColDesc), "温度1");
    EXPECT_EQ(m.CellText(0, CDbPointModel::kColUid), "1");
    EXPECT_EQ(m.CellText(0, CDbPointModel::kColDom), "1");
    EXPECT_EQ(m.CellText(0, CDbPointModel::kColUom), "7");
    EXPECT_EQ(m.headerData(7, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("时间戳"));

    // Stepping back from the first page stays there. The page index counts from 0, while the label
    // counts from 1.
    list.OnPrevPage();
    EXPECT_EQ(list.CurrentPage(), 0);
    list.OnNextPage();
    list.OnNextPage();
    EXPECT_EQ(list.PageLabelText(), "第3页 共3页");
    EXPECT_EQ(list.Model().rowCount(), 500);
    // Page index 2 starts after 2 * 1000 points, so its first row is P2001.
    EXPECT_EQ(list.Model().CellText(0, CDbPointModel::kColName), "P2001");
    // Stepping on from the last page stays there as well.
    list.OnNextPage();
    EXPECT_EQ(list.CurrentPage(), 2);
}

TEST_F(BoxFormDbTest, AFullPageOf20000PointsStaysOneModel)
{
    LoadNumbered(20000);
    MakePage();
    auto& list = List();
    list.SetRowsEditText("20000");
    list.OnSetRows();
    EXPECT_EQ(list.PageCount(), 1);
    EXPECT_EQ(list.Model().rowCount(), 20000);
    EXPECT_EQ(list.Model().CellText(19999, CDbPointModel::kColName), "P20000");
    // Rows are drawn by the view, not made of widgets.
    EXPECT_LT(page->findChildren<QWidget*>().size(), 100);
}

TEST_F(BoxFormDbTest, RowsPerPageAndPageJumpAreClamped)
{
    LoadNumbered(2500);
    MakePage();
    auto& list = List();
    // The rows per page are held between 64 and 20000. Text that is no number ends at the lower
    // limit, as 10 does.
    const struct { const char* typed; int rows; } rowCases[] = {
        {"10", 64}, {"50000", 20000}, {"abc", 64}, {"1000", 1000},
    };
    for (const auto& c : rowCases) {
        SCOPED_TRACE(c.typed);
        // Setting the rows has to lead back to the first page, so the list is moved off it
        // beforehand where a second page exists. The second case, for example, starts with 64 rows
        // per page and thus 40 pages.
        list.ShowPage(1);
        list.SetRowsEditText(c.typed);
        list.OnSetRows();
        EXPECT_EQ(list.RowsPerPage(), c.rows);
        // The edit box is rewritten with the value in force, so typing 10 leaves 64 in it.
        EXPECT_EQ(list.RowsEditText(), std::to_string(c.rows));
        EXPECT_EQ(list.CurrentPage(), 0);
    }
    // The last row case leaves 1000 rows per page, hence 3 pages here. Typed page numbers count
    // from 1: 0 and -5 go to page 1, and 99 goes to page 3.
    const struct { const char* typed; int page; } jumpCases[] = {
        {"0", 1}, {"-5", 1}, {"99", 3}, {"2", 2},
    };
    for (const auto& c : jumpCases) {
        SCOPED_TRACE(c.typed);
        list.SetPageEditText(c.typed);
        list.OnJump();
        EXPECT_EQ(list.CurrentPage() + 1, c.page);
        EXPECT_EQ(list.PageEditText(), std::to_string(c.page));
    }
}

TEST_F(BoxFormDbTest, NoPointsGiveAnEmptyPageOneOfZero)
{
    // With no points the label still names page 1, but of 0 pages. Neither a step forward nor a
    // jump to page 3 may bring up rows.
    MakePage();
    EXPECT_EQ(List().PageLabelText(), "第1页 共0页");
    EXPECT_EQ(List().Model().rowCount(), 0);
    List().OnNextPage();
    List().SetPageEditText("3");
    List().OnJump();
    EXPECT_EQ(List().Model().rowCount(), 0);
}

TEST_F(BoxFormDbTest, BoxDataRefillsTheListAndTheTimerRefreshesValues)
{
    LoadNumbered(3);
    MakePage();
    // The inner tab last chosen carries over from one page object to the next, so the test picks
    // its tab itself instead of relying on what ran before.
    page->InnerTabs()->setCurrentIndex(0);
    page->resize(800, 600);
    page->show();
    auto& list = List();
    // 64 rows per page hold the three points on one page now and split the 70 points loaded later
    // into 64 and 6.
    list.SetRowsEditText("64");
    list.OnSetRows();
    list.ShowPage(0);

    // New real-time values: the timer tells the view about columns 6-8.
    box.m_lstSensors[1]->m_value.SetInt32(42);
    box.m_lstSensors[1]->m_value.quality = 192;
    std::vector<std::pair<QModelIndex, QModelIndex>> changed;
    // Records the cell ranges the model reports, so the test can tell a refresh of the value
    // columns from a repaint of whole rows.
    QObject::connect(&list.Model(), &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& a, const QModelIndex& b) { changed.emplace_back(a, b); });
    // Calls the timer handler directly, so the check does not depend on the timer's interval.
    list.OnTimer(CBoxFormDbSensor::kValueTimer);
    ASSERT_GE(changed.size(), 1u);
    EXPECT_EQ(changed.back().first.column(), CDbPointModel::kColValue);
    EXPECT_EQ(changed.back().second.column(), CDbPointModel::kColQuality);
    // Row 2 is the last of the three points, so the reported range reaches the end of the page.
    EXPECT_EQ(changed.back().second.row(), 2);
    EXPECT_EQ(list.Model().CellText(1, CDbPointModel::kColValue), "42");
    EXPECT_EQ(list.Model().CellText(1, CDbPointModel::kColQuality), "192");

    // A new description with more points reaches the page as WM_BOX_DATA(0).
    LoadNumbered(70);
    box.m_strName = "新名称";
    page->Post(WM_BOX_DATA, 0, 0);
    // The posted message is handled later by the event loop, so the test waits for its effect. 70
    // points at 64 rows give 2 pages, and the list shows the first.
    ASSERT_TRUE(qvtest::WaitFor([&] { return list.PageCount() == 2; }));
    EXPECT_EQ(list.PageLabelText(), "第1页 共2页");
    EXPECT_EQ(list.Model().rowCount(), 64);
    ASSERT_TRUE(qvtest::WaitFor([&] { return page->InfoPage()->NameText() == "新名称"; }));
}

TEST_F(BoxFormDbTest, HistoryRepliesAreFreedAndValueWriteCodeSkipsTheInfoPage)
{
    LoadNumbered(3);
    MakePage();
    // The box holds the reply through a smart pointer, so emptying the list is what frees it.
    box.m_lstHistReplies.push_back(std::make_unique<qvwire::TKMsg>());
    box.m_strName = "改名";
    page->Post(WM_BOX_DATA, 12, 1);
    page->Post(WM_BOX_DATA, 6, 0);
    ASSERT_TRUE(qvtest::WaitFor([&] { return box.m_lstHistReplies.empty(); }));
    // Code 6 reaches the information page too, code 12 does not; both leave the list.
    EXPECT_TRUE(qvtest::WaitFor([&] { return page->InfoPage()->NameText() == "改名"; }));
    EXPECT_EQ(List().Model().rowCount(), 3);
}

// A closing window lets go of its box, which the platform may remove before the page goes:
// what was already posted to the inner pages reads nothing of it, and no timer runs.
TEST_F(BoxFormDbTest, PagesThatLetGoOfTheirBoxReadNothingOfItAgain)
{
    LoadNumbered(3);
    MakePage();
    // Gives the inner pages a message to handle. LetGoOfBox follows before events are processed,
    // so the pages must cope with that message after their box is gone.
    page->OnBoxData(0, 0);
    page->LetGoOfBox();
    doc.m_pBox = nullptr;
    // The name changes only after the page has let go. If a late message still read the box, the
    // information page would show this name instead of the old one.
    box.m_strName = "已移除";
    page->Post(WM_BOX_DATA, 0, 0);
    // The condition stays false on purpose: the call just runs the event loop for 200 ms so that
    // the posted messages are delivered before the checks.
    qvtest::WaitFor([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(page->InfoPage()->NameText(), "一号网关");
    EXPECT_EQ(List().Model().rowCount(), 0);
    EXPECT_FALSE(List().HasTimer(CBoxFormDbSensor::kValueTimer));
}

TEST_F(BoxFormDbTest, InfoPageShowsTextsAddressAndAttributes)
{
    // The address is shown from the highest byte down: C0, A8, 01, 02 become 192.168.1.2.
    box.m_dwAddress = 0xC0A80102;
    auto& attr = box.GetOrAddAttr("Temp");
    attr.m_strName = "Temp";
    attr.m_strDesc = "温度";
    attr.m_value.SetDouble(1.5);
    attr.m_value.timeSec = 0;
    MakePage();
    const auto& info = *page->InfoPage();
    EXPECT_EQ(info.NameText(), "一号网关");
    EXPECT_EQ(info.DescText(), "泵房");
    EXPECT_EQ(info.AipdText(), "192.168.1.2");
    ASSERT_EQ(info.Model().rowCount(), 1);
    EXPECT_EQ(info.Model().Cell(0, 0), "Temp");
    EXPECT_EQ(info.Model().Cell(0, 2), "2");
    EXPECT_EQ(info.Model().Cell(0, 3), "1.500000");

    page->InfoPage()->List()->selectRow(0);
    EXPECT_TRUE(page->InfoPage()->CollectSelectedRows());
    // The selected row is copied as tab-separated cells ending in CR LF. The time cell is taken
    // from the model, so this check does not fix the time format.
    EXPECT_EQ(page->InfoPage()->CollectedText(),
              "Temp\t温度\t2\t1.500000\t" + info.Model().Cell(0, 4) + "\r\n");
}

TEST_F(BoxFormDbTest, QualityTextShowsTheFlagBitsOfThePointsType)
{
    LoadNumbered(1);
    CXSensor& p = *box.m_lstSensors[0];
    p.m_value.quality = 192;
    // The flag bits start at a different place for each type. For type 1 they start at bit 3:
    // 0x0158 >> 3 is 0x2B. For types 2 and 3 they start at bit 9: 0x0600 >> 9 is 3. Types 0 and 4
    // show the bare quality, even with all bits set.
    const struct { int dom; std::uint16_t flags; const char* text; } cases[] = {
        {1, 0x0158, "192 [2B]"}, {2, 0x0600, "192 [03]"}, {3, 0x0600, "192 [03]"},
        {0, 0x0158, "192"}, {4, 0xFFFF, "192"},
    };
    for (const auto& c : cases) {
        p.m_nDom = c.dom;
        // The flags travel in the signed 16-bit timeReserved field. The cast keeps the bit
        // pattern, so 0xFFFF is stored as -1.
        p.m_value.timeReserved = static_cast<std::int16_t>(c.flags);
        EXPECT_EQ(SensorQualityText(p), c.text) << c.dom;
    }
}

TEST_F(BoxFormDbTest, InPageSearchSelectsNamesContainingTheTextInAnyCase)
{
    LoadPoints(4, [](int i) {
        const char* names[] = {"xAB1", "cd", "aBc", "测点ab"};
        return TPointDef{names[i], ""};
    });
    MakePage();
    auto& list = List();
    list.SetSelectedRow(1);
    list.OnCommand(CBoxFormDbSensor::kCmdFindInPage);
    ASSERT_NE(list.FindWnd(), nullptr);
    EXPECT_TRUE(list.FindWnd()->isVisible());
    // Selects the one row whose name does not contain the search text, to see what the search does
    // with an existing selection.
    list.List()->selectRow(1);
    list.FindWnd()->SetText("ab");
    list.FindWnd()->OnOK();
    EXPECT_FALSE(list.FindWnd()->isVisible());
    std::vector<int> rows;
    for (const auto& i : list.List()->selectionModel()->selectedRows())
        rows.push_back(i.row());
    // Qt promises no order for selectedRows, so the rows are sorted before the comparison.
    std::sort(rows.begin(), rows.end());
    // Rows 0, 2 and 3 contain "ab" in some case. Row 1, "cd", is still there because the search
    // adds to the selection and does not replace it.
    EXPECT_EQ(rows, (std::vector<int>{0, 1, 2, 3}));
    // The current row moves to the first match, away from row 1.
    EXPECT_EQ(list.List()->selectionModel()->currentIndex().row(), 0);
}

TEST_F(BoxFormDbTest, MenuOffersRowCommandsOnlyWithASelectedRow)
{
    LoadNumbered(2);
    MakePage();
    // A disabled command is listed with its id negated, so one comparison covers order, ids and
    // enabled state. Separators have id 0.
    auto ids = [&] {
        std::vector<int> out;
        for (const auto& item : List().MenuItems())
            out.push_back(item.enabled ? item.id : -item.id);
        return out;
    };
    // TakeSelectedRow carries the view's selection over to the list's own selected row, so it is
    // called again after the selection changes.
    List().TakeSelectedRow();
    EXPECT_EQ(ids(), (std::vector<int>{40001, 0, 40005, 40004, 0, 40006}));
    List().List()->selectRow(1);
    List().TakeSelectedRow();
    EXPECT_EQ(ids(), (std::vector<int>{40001, 0, 40002, 0, 40003, 0, 40007, 0, 40005, 40004, 0, 40006}));

    // Starts from a value other than 0, so the check shows that the refresh command reset it.
    box.m_tmNewestValue = 99;
    List().OnCommand(CBoxFormDbSensor::kCmdRefresh);
    EXPECT_EQ(box.m_tmNewestValue, 0);
}

TEST_F(BoxFormDbTest, RefreshMakesTheOpenWindowFetchValuesAgain)
{
    LoadNumbered(2);
    // The refresh also has to reach the tab view around the page, so this test opens a whole
    // window through the template instead of calling MakePage.
    CBoxDoc* opened = tmpl.OpenBoxWindow(box);
    ASSERT_NE(opened, nullptr);
    auto* dbPage = dynamic_cast<CBoxFormDb*>(opened->m_pages[1]);
    ASSERT_NE(dbPage, nullptr);
    EXPECT_EQ(dbPage->SensorPage()->Model().rowCount(), 2);
    // Both times are set to non-zero values first. The refresh puts them back to 0, which makes
    // the values count as not fetched yet.
    opened->m_pTabView->m_tRtFetched = 1700000000;
    box.m_tmNewestValue = 5;
    dbPage->SensorPage()->OnCommand(CBoxFormDbSensor::kCmdRefresh);
    EXPECT_EQ(opened->m_pTabView->m_tRtFetched, 0);
    EXPECT_EQ(box.m_tmNewestValue, 0);
    // This window is not held by the fixture's page member, so the test closes it itself.
    tmpl.CloseBoxWindow(box);
}

TEST_F(BoxFormDbTest, CopyPutsThePointsTextOnTheClipboard)
{
    LoadNumbered(2);
    MakePage();
    box.m_lstSensors[1]->m_value.SetInt32(5);
    List().List()->selectRow(1);
    List().TakeSelectedRow();
    List().OnCommand(CBoxFormDbSensor::kCmdCopy);
    // SensorCopyText returns GBK bytes while the clipboard holds Unicode, hence the conversion.
    // The text's layout is checked separately in CopyTextDescribesThePointAndItsValue.
    EXPECT_EQ(QApplication::clipboard()->text(),
              qvtext::GbkToQString(SensorCopyText(box, *box.m_lstSensors[1])));
}

// The search history and the last search text live in the application state, not in the window.
// Both are set up afresh before a test and cleared after it, so one test's searches do not show up
// in the next.
class SnapshotTest : public BoxFormDbTest {
protected:
    void SetUp() override
    {
        App().m_pUserPrefs = std::make_unique<TUserPrefs>();
        App().m_strLastPointSearch.clear();
    }
    void TearDown() override
    {
        // TearDown runs before the fixture's members are destroyed, so the page is still alive
        // here and is later destroyed without user preferences.
        App().m_pUserPrefs.reset();
        App().m_strLastPointSearch.clear();
    }
    CBoxSnapshotWnd& Open()
    {
        List().OnCommand(CBoxFormDbSensor::kCmdSnapshot);
        EXPECT_NE(List().SnapshotWnd(), nullptr);
        return *List().SnapshotWnd();
    }
};

TEST_F(SnapshotTest, ShowsAtMost200RowsAndSaysSo)
{
    // Points 0 to 249 are named Pump, which gives 250 name matches and exceeds the limit. Points 0
    // to 199 share one description, which gives exactly 200.
    LoadPoints(260, [](int i) {
        return TPointDef{(i < 250 ? "Pump" : "Fan") + std::to_string(i), i < 200 ? "出口" : "入口"};
    });
    MakePage();
    auto& snap = Open();
    // The blanks around the text are dropped and case is ignored, so this finds "Pump0". The
    // history keeps the trimmed text in the case typed.
    snap.SetSearchText("  pump ");
    snap.OnSearch();
    EXPECT_EQ(snap.LabelText(), "满足条件的点数:250");
    // 200 matches plus one closing row that says the list was cut. The label still counts all 250
    // matches.
    ASSERT_EQ(snap.Model().rowCount(), 201);
    EXPECT_EQ(snap.Model().Cell(199, CBoxSnapshotWnd::kColNo), "200");
    EXPECT_EQ(snap.Model().Cell(199, CBoxSnapshotWnd::kColPos), "200");
    EXPECT_EQ(snap.Model().Cell(200, CBoxSnapshotWnd::kColName), "只显示前200个");
    // The closing row stands for no point, so code that acts on a row must expect null here.
    EXPECT_EQ(snap.RowPoint(200), nullptr);
    EXPECT_EQ(App().m_strLastPointSearch, "pump");
    EXPECT_EQ(App().m_pUserPrefs->m_lstSearchTexts.front(), "pump");

    // Exactly 200 matches by description: no extra row.
    snap.SetSearchBy(1);
    snap.SetSearchText("出口");
    snap.OnSearch();
    EXPECT_EQ(snap.Model().rowCount(), 200);
    EXPECT_EQ(snap.LabelText(), "满足条件的点数:200");
    // A reopened window offers the history newest first and the last text.
    snap.OnClose();
    EXPECT_EQ(snap.Model().rowCount(), 0);
    EXPECT_EQ(snap.LabelText(), "");
    // The test goes on using snap, so opening again must show the same window object and not make
    // a new one.
    Open();
    EXPECT_EQ(snap.HistoryItems(), (std::vector<std::string>{"出口", "pump"}));
    EXPECT_EQ(snap.SearchText(), "出口");
}

TEST_F(SnapshotTest, EmptyTextValuesRefreshAndClearingTheHistory)
{
    LoadNumbered(3);
    MakePage();
    auto& snap = Open();
    // Text of blanks alone counts as empty: the label asks for input and nothing enters the
    // history.
    snap.SetSearchText("   ");
    snap.OnSearch();
    EXPECT_EQ(snap.LabelText(), "请输入需要搜索的字符...");
    EXPECT_TRUE(App().m_pUserPrefs->m_lstSearchTexts.empty());

    CXSensor& p = *box.m_lstSensors[1];
    p.m_value.SetDouble(2.5);
    // 10000 is still shown as no time, while 10001, set below, gives a time text.
    p.m_value.timeSec = 10000;
    p.m_value.quality = 7;
    snap.SetSearchText("p2");
    snap.OnSearch();
    ASSERT_EQ(snap.Model().rowCount(), 1);
    EXPECT_EQ(snap.Model().Cell(0, CBoxSnapshotWnd::kColValue), "2.5000");
    EXPECT_EQ(snap.Model().Cell(0, CBoxSnapshotWnd::kColTime), "--");
    EXPECT_EQ(snap.Model().Cell(0, CBoxSnapshotWnd::kColQuality), "7");
    p.m_value.SetString("开");
    p.m_value.timeSec = 10001;
    // The timer reads the found point again, so the new value and time appear without another
    // search.
    snap.OnTimer(CBoxSnapshotWnd::kRefreshTimer);
    EXPECT_EQ(snap.Model().Cell(0, CBoxSnapshotWnd::kColValue), "开");
    EXPECT_NE(snap.Model().Cell(0, CBoxSnapshotWnd::kColTime), "--");

    // New points on the page empty the results.
    page->Post(WM_BOX_DATA, 0, 0);
    ASSERT_TRUE(qvtest::WaitFor([&] { return snap.Model().rowCount() == 0; }));

    snap.OnClearHistory();
    EXPECT_TRUE(App().m_pUserPrefs->m_lstSearchTexts.empty());
    EXPECT_EQ(App().m_pUserPrefs->m_bTextsChanged, 1);
    EXPECT_TRUE(snap.HistoryItems().empty());
    EXPECT_TRUE(box.m_lstFound.empty());
}

TEST_F(BoxFormDbTest, CsvExportWritesGbkLinesWithCrLf)
{
    LoadPoints(2, [](int i) {
        return i == 0 ? TPointDef{"温度1", "一号泵,出口", 2, 3, 1} : TPointDef{"P2", "", 0, 0, 0};
    });
    MakePage();
    qvtest::TempDir tmp;
    std::filesystem::path chosen;
    // Stands in for the file dialog. The lambda reads chosen by reference, so assigning it before
    // a command decides that command's path, and an empty path means cancelled.
    List().SetPathChooser([&] { return chosen; });

    // A path without an extension gets .csv added.
    chosen = tmp.path() / "points";
    List().OnCommand(CBoxFormDbSensor::kCmdExport);
    // Fields are joined by commas and written as they are, without quotes, so the comma inside the
    // first description stays in the line. An empty description leaves two commas side by side.
    const std::string expected = "1,温度1,一号泵,出口,2,3,1,0\r\n2,P2,,0,0,0,0\r\n";
    EXPECT_EQ(ReadFile(tmp.path() / "points.csv"), expected);
    // Checks the expected text itself: the name starts at offset 2, after "1,". The literals must
    // be compiled as GBK for the file comparison to prove GBK output.
    EXPECT_EQ(expected.find("\xce\xc2"), 2u);   // GBK bytes of the first character

    // An extension in capitals is recognised, so no second one is added.
    chosen = tmp.path() / "UPPER.CSV";
    List().OnCommand(CBoxFormDbSensor::kCmdExport);
    EXPECT_EQ(ReadFile(chosen), expected);
    EXPECT_FALSE(std::filesystem::exists(tmp.path() / "UPPER.CSV.csv"));

    qvsys::CScriptedMessageBoxes boxes;
    // The folder does not exist and the export does not create it, so opening the file fails and
    // one message box appears.
    chosen = tmp.path() / "missing" / "x.csv";
    List().OnCommand(CBoxFormDbSensor::kCmdExport);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Asked()[0].text, "文件创建失败!");
    EXPECT_EQ(boxes.Asked()[0].caption, "提示");

    chosen.clear();   // the dialog was cancelled
    List().OnCommand(CBoxFormDbSensor::kCmdExport);
    // The count is still 1: cancelling neither writes a file nor shows a message.
    EXPECT_EQ(boxes.Count(), 1u);
}

TEST_F(BoxFormDbTest, CopyTextDescribesThePointAndItsValue)
{
    LoadPoints(1, [](int) { return TPointDef{"T1", "温度", 2}; });
    CXSensor& p = *box.m_lstSensors[0];
    p.m_value.quality = 192;
    qvwire::TTagDataBlock block;
    block.block1 = {0x0A, 0xFF, 0x00};
    // Each case sets one kind of value and names the VT number and text it must give. A data block
    // is written as hex bytes. An empty value of kind 4 reads "(null)", and kind 0 reads
    // "(unknown)".
    const struct { std::function<void(qvwire::TTagValue&)> set; const char* vt; const char* value; } cases[] = {
        {[](auto& v) { v.SetInt32(-3); }, "1", "-3"},
        {[](auto& v) { v.SetDouble(1.25); }, "2", "1.250000"},
        {[](auto& v) { v.SetString("开启"); }, "3", "开启"},
        {[&](auto& v) { v.SetDataBlock(block); }, "4", "0A FF 00"},
        {[](auto& v) { v.SetEmptyKind(4); }, "4", "(null)"},
        {[](auto& v) { v.Clear(); v.SetEmptyKind(0); }, "0", "(unknown)"},
    };
    for (const auto& c : cases) {
        c.set(p.m_value);
        p.m_value.quality = 192;
        const std::string text = SensorCopyText(box, p);
        SCOPED_TRACE(text);
        // The head stops right after "Timestamp:" and the tail starts at the next line break, so
        // the time text between them is not compared.
        const std::string head = "BoxName:一号网关\r\nBoxDesc:泵房\r\nBoxSN:SN-DB\r\nTag:T1\r\nDesc:温度\r\n"
                                 "Type:3\r\nDOM:2\r\nVT:" + std::string(c.vt) + "\r\nTimestamp:";
        EXPECT_EQ(text.substr(0, head.size()), head);
        const std::string tail = "\r\nValue:" + std::string(c.value) + "\r\nQuality:192\r\n";
        // Without this check a text shorter than the tail would make the unsigned subtraction
        // below wrap around, and substr would throw.
        ASSERT_GE(text.size(), tail.size());
        EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    }
}

TEST_F(BoxFormDbTest, ANewPageShowsTheInnerTabLastChosen)
{
    MakePage();
    page->InnerTabs()->setCurrentIndex(1);
    // The first page still exists here. The second one opens on tab 1 because the choice is kept
    // by the class and not by the page object.
    auto second = std::make_unique<CBoxFormDb>(doc);
    EXPECT_EQ(second->InnerTabs()->currentIndex(), 1);
    second->InnerTabs()->setCurrentIndex(0);
    EXPECT_EQ(CBoxFormDb::LastInnerTab(), 0);
}

} // namespace
} // namespace dbpagetest
