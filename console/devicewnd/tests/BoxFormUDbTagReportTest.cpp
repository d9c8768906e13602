// The field tag report: cells from the tag database, colours, the refresh state, tabs by
// type, value updates, its commands and the copy text.
#include "UDbPageFixture.h"

#include "common/text/TimeText.h"
#include "common/text/qt/QtText.h"
#include "console/devicewnd/BoxFormUDbTagReport.h"
#include "console/devicewnd/ReportUDbTagRecord.h"
#include "console/devicewnd/UDbTagExceptionWnd.h"
#include "console/devicewnd/UDbTagFODWnd.h"

#include <QApplication>
#include <QClipboard>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>

#include <cstring>

namespace udbtest {
namespace {

using Col = CReportUDbTagRecord;

// Needs a library loaded by LoadLibrary, since the results of FindChild are dereferenced directly.
CUDbGroup& D1(CUDb& udb)
{
    return *udb.FindChild("C1")->FindChild("D1");
}

CUDbTag& Tag(CUDb& udb, const char* path)
{
    CUDbTag* tag = udb.FindTagByPath(path);
    EXPECT_NE(tag, nullptr) << path;
    return *tag;
}

// A value reply body after its version: one entry per (number, type, state bits, int value).
std::string ValueBody(std::uint32_t version, std::int32_t number, std::int32_t type, std::uint32_t stateBits,
                      std::int32_t time, std::int16_t quality, std::int64_t value)
{
    // The fields must be written in the order the reader expects, as the archive carries no field
    // names.
    qvwire::CBinArchive ar(1024);
    ar.WriteUInt32(version);
    ar.WriteInt32(1);
    ar.WriteInt32(number);
    // The type sits in the low bits and the state above it: type 2 with state bits 0x0300 is sent
    // as 0x0302.
    ar.WriteUInt32(static_cast<std::uint32_t>(type) | stateBits);
    ar.WriteInt32(time);
    ar.WriteInt16(quality);
    ar.WriteUInt16(1);
    ar.WriteInt64(value);
    // Copies the payload into a string of its own, which outlives the local archive.
    return std::string(ar.Payload());
}

TEST(ReportUDbTagRecord, CellsColoursAndRefreshState)
{
    CUDb udb;
    LoadLibrary(udb);
    CReportUDbTagRecord rec;
    CUDbGroup& d1 = D1(udb);
    // Type 0 stands for all types, and m_anCount[0] is the matching row count, 5 for this group.
    rec.SetGroup(&d1, 0, d1.m_anCount[0]);
    ASSERT_EQ(rec.rowCount(), 5);
    CUDbTag& t1 = Tag(udb, "db.C1.D1.T1");
    t1.m_tmValue = 0;
    EXPECT_EQ(rec.CellText(0, Col::kColNumber), "1");
    EXPECT_EQ(rec.CellText(0, Col::kColName), "T1");
    EXPECT_EQ(rec.CellText(0, Col::kColType), "模拟量");
    EXPECT_EQ(rec.CellText(0, Col::kColDesc), "温度");
    EXPECT_EQ(rec.CellText(0, Col::kColValue), "0.0000");
    EXPECT_EQ(rec.CellText(0, Col::kColTime), "--");
    EXPECT_EQ(rec.CellText(0, Col::kColAccess), "RW");
    EXPECT_EQ(rec.CellText(3, Col::kColType), "对象属性");
    // A row past the end gives an empty text, not an error.
    EXPECT_EQ(rec.CellText(9, Col::kColName), ""); // past the rows
    EXPECT_EQ(CReportUDbTagRecord::TypeName(13), "未知类型");

    // Grey only for a readable tag with a bad quality.
    struct Colour {
        std::int32_t access;
        std::int16_t quality;
        std::uint32_t colour;
    };
    // Access bit 0 means readable, and quality 0 is the good one. Access 2 with quality 5 stays
    // white because the tag cannot be read; access 3 and 1 turn grey as soon as the quality is not
    // 0.
    for (const Colour& c : {Colour{2, 5, 0xFFFFFF}, Colour{3, 5, 0xF0F0F0}, Colour{3, 0, 0xFFFFFF},
                            Colour{1, 1, 0xF0F0F0}}) {
        t1.m_nAccess = c.access;
        t1.m_wQuality = c.quality;
        EXPECT_EQ(rec.RowBackground(0), c.colour) << c.access << "/" << c.quality;
    }

    t1.m_nUpdates = 12;
    // With catching enabled the state part shows both numbers, even an alarm of 0.
    t1.m_dwTagState = CReportUDbTagRecord::kStateECatchEnabled | CReportUDbTagRecord::kStateECatchState;
    EXPECT_EQ(rec.CellText(0, Col::kColRefresh), "12 {Alarm:0 eCatch:1}");
    // The alarm number starts at bit 8, so 2 << 8 reads as Alarm:2. Without the enabled bit the
    // eCatch part is left out, and a state of 0 drops the braces altogether.
    t1.m_dwTagState = 2u << 8;
    EXPECT_EQ(rec.CellText(0, Col::kColRefresh), "12 {Alarm:2}");
    t1.m_dwTagState = 0;
    EXPECT_EQ(rec.CellText(0, Col::kColRefresh), "12");
    EXPECT_EQ(CReportUDbTagRecord::ColumnCaption(Col::kColRefresh), "刷新 | 状态");
}

TEST(ReportUDbTagRecord, CopyTextKeepsTheWhole64BitValue)
{
    CUDb udb;
    LoadLibrary(udb);
    CUDbTag& t1 = Tag(udb, "db.C1.D1.T1");
    t1.m_nValueType = 6;
    // Needs more than 32 bits: cutting it to an int would change the copied number, which must
    // read 20015998343868.
    t1.m_qwValue = 0x123456789ABCull;
    t1.m_tmValue = 1700000000;
    t1.m_wQuality = 3;
    CReportUDbTagRecord rec;
    rec.SetGroup(&D1(udb), 0, 5);
    // The value cell stays empty for value type 6, while the copy text below does carry the
    // number.
    EXPECT_EQ(rec.CellText(0, Col::kColValue), "");
    EXPECT_EQ(CReportUDbTagRecord::CopyText(t1),
              "Tag:db.C1.D1.T1\r\nDesc:温度\r\nType:1\r\nVT:6\r\nTimestamp:" + qvtext::TimeToTextMs(1700000000, 0) +
                  "\r\nValue:20015998343868\r\nQuality:3\r\n");
    t1.m_nValueType = 9;
    EXPECT_NE(CReportUDbTagRecord::CopyText(t1).find("Value:(unknown)\r\n"), std::string::npos);
}

TEST_F(UDbPageTest, TabsListOneTypeRenumberedAndValuesRepaint)
{
    LoadLibrary(*box->m_pUDb);
    CBoxFormUDb& p = Page();
    p.Tree()->setCurrentItem(p.ItemOf(D1(*box->m_pUDb)));
    ASSERT_EQ(p.CurrentReport()->Record().rowCount(), 5);
    // The tab index serves as the tag type. T2 is the second row under tab 0 but the only row of
    // type 2, so it is numbered 1 here.
    p.Tabs()->setCurrentIndex(2); // 数字量
    CReportUDbTagRecord& rec = p.CurrentReport()->Record();
    ASSERT_EQ(rec.rowCount(), 1);
    EXPECT_EQ(rec.CellText(0, Col::kColNumber), "1");
    EXPECT_EQ(rec.CellText(0, Col::kColName), "T2");
    EXPECT_EQ(qvtext::QStringToGbk(p.Tabs()->tabText(2)), "数字量");
    EXPECT_EQ(qvtext::QStringToGbk(p.Tabs()->tabText(11)), "设备属性");

    // A value reply updates the tag; the page repaints the current report.
    int repaints = 0;
    QObject::connect(&rec, &QAbstractItemModel::dataChanged, [&repaints] { ++repaints; });
    // The reply is set up before the command is sent, so it is ready when the request arrives. It
    // carries the version of the loaded library and the number of tag T2.
    fake.SetKMsgReply(KMSG_FETCH_BOX_RTVALUE,
                      {[] {
                          qvwire::TKMsg m;
                          m.m_data = ValueBody(kLibVersion, 102, 2, 0x0300, 1700000000, 0, 1);
                          return m;
                      }()});
    p.CurrentReport()->OnCommand(CBoxFormUDbTagReport::kCmdRefresh);
    auto req = WaitRequest(KMSG_FETCH_BOX_RTVALUE);
    ASSERT_TRUE(req);
    // The request names the group by its path; the tab's type filter does not enter into it.
    EXPECT_EQ(req->m_strText, "db.C1.D1");
    EXPECT_EQ(req->m_nParam, 0);
    ASSERT_TRUE(qvtest::WaitFor([&] { return repaints > 0; }));
    EXPECT_EQ(rec.CellText(0, Col::kColValue), "1");
    // The first update makes the count 1, and the state bits 0x0300 sent with the type give
    // Alarm:3.
    EXPECT_EQ(rec.CellText(0, Col::kColRefresh), "1 {Alarm:3}");
}

TEST_F(UDbPageTest, RefreshOnRootSendsDbAndReportsMissingLink)
{
    LoadLibrary(*box->m_pUDb);
    CBoxFormUDb& p = Page();
    CBoxFormUDbTagReport& report = *p.CurrentReport();
    report.OnCommand(CBoxFormUDbTagReport::kCmdRefresh);
    auto req = WaitRequest(KMSG_FETCH_BOX_RTVALUE);
    ASSERT_TRUE(req);
    EXPECT_EQ(req->m_strText, "db");

    qvsys::CScriptedMessageBoxes boxes;
    // A report without a group has no path to ask for, so the refresh shows a message instead of
    // sending a request.
    report.ShowGroup(nullptr, 0);
    report.OnCommand(CBoxFormUDbTagReport::kCmdRefresh);
    EXPECT_EQ(boxes.LastText(), "参数获取异常");
    // The group is still null, yet the message now names the network: the link is checked before
    // the group.
    linkPresent = false;
    report.OnCommand(CBoxFormUDbTagReport::kCmdRefresh);
    EXPECT_EQ(boxes.LastText(), "网络异常");
    EXPECT_EQ(boxes.Asked().back().caption, "提示");
    linkPresent = true;
    EXPECT_TRUE(KindsUntilFence().size() == 1u); // only the first refresh
}

TEST_F(UDbPageTest, TimeStampColumnShowsAWholeStamp)
{
    CBoxFormUDbTagReport& report = *Page().CurrentReport();
    // The stamp is measured in the view's own font, so the check holds whatever font the machine
    // uses. The column must be wider than the text, not just equal to it.
    const QString stamp = qvtext::GbkToQString(CReportUDbTagRecord::TimeText(1765700000, 0));
    EXPECT_GT(report.View()->columnWidth(CReportUDbTagRecord::kColTime),
              report.View()->fontMetrics().horizontalAdvance(stamp));
}

TEST_F(UDbPageTest, RightClickChoosesTagAndOpensItsWindows)
{
    LoadLibrary(*box->m_pUDb);
    CBoxFormUDb& p = Page();
    p.Tree()->setCurrentItem(p.ItemOf(D1(*box->m_pUDb)));
    CBoxFormUDbTagReport& report = *p.CurrentReport();
    // Row -1 stands for a click beside the rows: it gives no menu and leaves no tag chosen.
    EXPECT_TRUE(report.OnRightClick(-1).empty());
    EXPECT_EQ(report.SelectedTag(), nullptr);
    const auto menu = report.OnRightClick(0);
    // Four commands with a separator between neighbours make 7 entries, so the commands sit at the
    // even indexes.
    ASSERT_EQ(menu.size(), 7u);
    EXPECT_EQ(menu[0].second, "刷新");
    EXPECT_EQ(menu[2].second, "下置数据");
    EXPECT_EQ(menu[4].second, "异常捕捉");
    EXPECT_EQ(menu[6].second, "复制");

    // The commands act on the tag that the last OnRightClick chose, here row 0, which is T1.
    report.OnCommand(CBoxFormUDbTagReport::kCmdWrite);
    EXPECT_TRUE(p.FODWnd()->isVisible());
    EXPECT_EQ(p.FODWnd()->ControlText(CUDbTagWnd::kIdName), "db.C1.D1.T1");
    EXPECT_EQ(p.FODWnd()->ControlText(CUDbTagWnd::kIdDesc), "温度");
    EXPECT_EQ(p.FODWnd()->Box(), box);
    p.FODWnd()->close(); // the close box only hides
    EXPECT_FALSE(p.FODWnd()->isVisible());

    // Choosing row 1 moves the following commands on to T2; the returned menu is not needed.
    report.OnRightClick(1);
    report.OnCommand(CBoxFormUDbTagReport::kCmdECatch);
    EXPECT_EQ(p.ExceptionWnd()->ControlText(CUDbTagWnd::kIdName), "db.C1.D1.T2");
    report.OnCommand(CBoxFormUDbTagReport::kCmdCopy);
    // 18 bytes cover "Tag:" (4), the path (11), CR LF (2) and the first letter of the next line.
    EXPECT_EQ(qvtext::QStringToGbk(QApplication::clipboard()->text()).substr(0, 18), "Tag:db.C1.D1.T2\r\nD");

    // ResetTagReport empties the current report before a new library.
    p.ResetTagReport();
    // The report object itself stays and is only emptied. Its group and tag pointers must be null
    // before the library they point into is replaced.
    EXPECT_EQ(report.Group(), nullptr);
    EXPECT_EQ(report.TabIndex(), -1);
    EXPECT_EQ(report.SelectedTag(), nullptr);
    // Marks the report as stale, so that showing a group later fills it again.
    EXPECT_TRUE(report.NeedsRefill());
    EXPECT_EQ(report.Record().rowCount(), 0);
    EXPECT_EQ(p.Tree()->topLevelItemCount(), 0);
}

} // namespace
} // namespace udbtest
