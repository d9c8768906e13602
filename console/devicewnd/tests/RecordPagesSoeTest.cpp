// The SOE, maintenance and scheduled-task pages: their requests at the fake platform, the
// replies listed once the reply handling stored them, the 4096-row cap and the clear
// commands that touch the gateway's list or only the page.
#include "console/devicewnd/BoxFormCJ.h"
#include "console/devicewnd/BoxFormMM.h"
#include "console/devicewnd/BoxFormSOE.h"
#include "console/devicewnd/BoxTabView.h"
#include "console/devicewnd/RecordRowsModel.h"
#include "console/devicewnd/tests/DiagPagesFixture.h"

#include "common/text/TimeText.h"
#include "common/ui/PopupMenu.h"
#include "common/wire/KMsg.h"
#include "testpeers/FakeDemo.h"

#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QMenu>
#include <QPalette>
#include <QTableView>

#include <memory>

namespace {

using namespace diagtest;
using qvwire::TMaintRecord;
using qvwire::TSoeRecord;

using Cells = std::vector<std::string>;

std::vector<int> MenuIds(QMenu& menu)
{
    std::vector<int> ids;
    for (QAction* a : menu.actions())
        ids.push_back(a->isSeparator() ? 0 : a->data().toInt());
    return ids;
}

TSoeRecord Soe(int n)
{
    TSoeRecord r;
    r.m_strItem = "开关" + std::to_string(n);
    r.m_strSubItem = "合闸";
    r.m_nTime = 1700000000 + n;
    r.m_nMillis = static_cast<std::int16_t>(n % 1000);
    r.m_nType = 2;
    r.m_nActionValue = n;
    r.m_strActionText = "动作";
    r.m_strExtra1 = "x1";
    r.m_strExtra2 = "x2";
    r.m_nReasonCode = 7;
    r.m_strReasonText = "保护";
    return r;
}

std::string SoeData(int count, int first = 0)
{
    std::vector<TSoeRecord> records;
    for (int i = 0; i < count; ++i)
        records.push_back(Soe(first + i));
    return qvpeers::SoeReplyData(records);
}

std::string MaintData(const std::vector<TMaintRecord>& recs)
{
    return qvpeers::MaintReplyData(recs);
}

TMaintRecord Maint(std::uint16_t level, std::uint16_t n = 1)
{
    TMaintRecord r;
    r.m_nTime = 1700000000;
    r.m_nType = n;
    r.m_nSource = n;
    r.m_nLevel = level;
    r.m_nModule = n;
    r.m_strTitle = "标题";
    r.m_strContent = "内容";
    r.m_strText3 = "不显示";
    return r;
}

TEST_F(DiagPagesTest, SoeReplyOf5000RecordsKeepsTheNewest4096)
{
    Connect();
    CBoxFormSOE page(*doc);
    box->m_hBoxWnd = page.TargetId();
    fake.SetKMsgReply(qvwire::KMSG_FETCH_SOE, {Reply(0, 0, SoeData(5000))});
    page.OnCommand(CBoxFormSOE::kIdQuery);
    ASSERT_TRUE(qvtest::WaitFor([&] { return page.Model().Count() > 0; }));
    EXPECT_EQ(page.Model().Count(), 4096);
    ASSERT_EQ(page.Copies().size(), 4096u);
    EXPECT_EQ(page.Copies().front().m_nActionValue, 904);
    EXPECT_EQ(page.Model().Cell(0, 3), "904");
    EXPECT_EQ(page.Model().Cell(4095, 3), "4999");
    EXPECT_EQ(box->m_lstSoe.size(), 5000u); // the gateway keeps the whole reply

    const auto sent = SentOfKind(qvwire::KMSG_FETCH_SOE);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].m_strSN, kSn);
    EXPECT_EQ(sent[0].m_nParam, 0);
    EXPECT_EQ(sent[0].m_nParam2, 0);
    EXPECT_TRUE(sent[0].m_strText.empty());
    EXPECT_TRUE(sent[0].m_data.empty());

    // A second, smaller reply replaces every row.
    fake.SetKMsgReply(qvwire::KMSG_FETCH_SOE, {Reply(0, 0, SoeData(2, 10))});
    page.Query();
    ASSERT_TRUE(qvtest::WaitFor([&] { return page.Model().Count() == 2; }));
    EXPECT_EQ(page.Copies().size(), 2u);
    EXPECT_EQ(page.Model().Cell(0, 3), "10");
}

TEST_F(DiagPagesTest, SoeRowTexts)
{
    TSoeRecord r = Soe(5);
    EXPECT_EQ(CBoxFormSOE::MakeRow(r).cells,
              (Cells{qvtext::TimeToTextMs(1700000005, 5), "开关5 合闸", "2", "5", "动作", "x1", "x2", "[7] 保护"}));
    r.m_strSubItem.clear();
    r.m_nType = -1;
    r.m_strReasonText.clear();
    const Cells cells = CBoxFormSOE::MakeRow(r).cells;
    EXPECT_EQ(cells[1], "开关5 "); // an empty sub-item still leaves the space
    EXPECT_EQ(cells[2], "-1");
    EXPECT_EQ(cells[7], "[7] ");
}

TEST_F(DiagPagesTest, SoeClearAndOtherNoticesLeaveTheGatewayList)
{
    CBoxFormSOE page(*doc);
    for (int i = 0; i < 3; ++i)
        box->m_lstSoe.push_back(Soe(i));
    page.OnBoxData(BOXPAGE_SOE, 1); // only lParam 0 rebuilds
    EXPECT_EQ(page.Model().Count(), 0);
    page.OnBoxData(BOXPAGE_SOE, 0);
    EXPECT_EQ(page.Model().Count(), 3);
    page.OnCommand(CBoxFormSOE::kIdClear);
    EXPECT_EQ(page.Model().Count(), 0);
    EXPECT_TRUE(page.Copies().empty());
    EXPECT_EQ(box->m_lstSoe.size(), 3u);

    std::unique_ptr<QMenu> menu(page.BuildContextMenu());
    EXPECT_EQ(MenuIds(*menu), (std::vector<int>{40003, 0, 40001}));
}

// A right click on the list chooses the row under the cursor and runs the page's menu through
// the shared menu seam; the chosen entry reaches the page. Off the rows nothing stays chosen.
TEST_F(DiagPagesTest, SoeRightClickChoosesTheRowAndRunsTheMenu)
{
    CBoxFormSOE page(*doc);
    for (int i = 0; i < 3; ++i)
        box->m_lstSoe.push_back(Soe(i));
    page.OnBoxData(BOXPAGE_SOE, 0);
    page.resize(800, 400);
    page.show();
    QTableView& list = *page.List();
    std::vector<int> offered;
    int choose = 0;
    qvui::CScopedPopupMenuRunner runner([&](QMenu& menu, const QPoint&) -> QAction* {
        offered = MenuIds(menu);
        for (QAction* a : menu.actions())
            if (!a->isSeparator() && a->data().toInt() == choose)
                return a;
        return nullptr;
    });

    list.selectRow(1); // the right press selects the row before the menu request
    emit list.customContextMenuRequested(list.visualRect(page.Model().index(1, 0)).center());
    EXPECT_EQ(page.m_nSelected, 1);
    EXPECT_EQ(offered, (std::vector<int>{40003, 0, 40001}));
    EXPECT_EQ(page.Model().Count(), 3); // nothing chosen

    choose = CBoxFormSOE::kIdClear;
    emit list.customContextMenuRequested(QPoint(5, list.viewport()->height() - 2));
    EXPECT_EQ(page.m_nSelected, -1);
    EXPECT_EQ(page.Model().Count(), 0);
}

TEST_F(DiagPagesTest, RecordQueriesTellWhyNothingWasSent)
{
    qvsys::CScriptedMessageBoxes boxes;
    CBoxFormSOE soe(*doc);
    CBoxFormMM mm(*doc);
    CBoxFormCJ cj(*doc);
    soe.Query(); // no link window
    mm.Query();
    Disconnected();
    cj.OnCommand(CBoxFormMM::kIdQuery);
    soe.Query();
    const auto asked = boxes.Asked();
    ASSERT_EQ(asked.size(), 4u);
    const char* want[] = {"通讯异常!", "通讯异常!", "通讯中断!", "通讯中断!"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(asked[i].text, want[i]) << i;
        EXPECT_EQ(asked[i].caption, "提示");
    }
}

TEST_F(DiagPagesTest, MaintenanceRowsNumbersAndColours)
{
    const QColor green(200, 255, 200);
    const struct {
        std::uint16_t level;
        bool coloured;
    } cases[] = {{99, false}, {100, true}, {0xFFFF, true}, {0, false}};
    for (const auto& c : cases) {
        const TRecordRow row = CBoxFormMM::MakeRow(Maint(c.level));
        EXPECT_EQ(row.background.isValid() && row.background == green, c.coloured) << c.level;
        if (c.coloured) {
            EXPECT_EQ(row.text, QApplication::palette().color(QPalette::WindowText));
        }
    }
    // Every number is unsigned 16-bit; only the first two texts are shown.
    EXPECT_EQ(CBoxFormMM::MakeRow(Maint(0xFFFF, 0xFFFF)).cells,
              (Cells{qvtext::TimeToText(1700000000), "65535", "65535", "65535", "65535", "标题", "内容"}));
}

TEST_F(DiagPagesTest, MaintenanceReplyFillsOnlyTheMaintenancePage)
{
    Connect();
    CBoxFormMM mm(*doc);
    box->m_hBoxWnd = mm.TargetId();
    fake.SetKMsgReply(qvwire::KMSG_FETCH_MAINT_RECORD, {Reply(0, 0, MaintData({Maint(1), Maint(100, 2)}))});
    mm.Query();
    ASSERT_TRUE(qvtest::WaitFor([&] { return mm.Model().Count() == 2; }));
    EXPECT_EQ(mm.Model().Cell(1, 1), "2");
    const auto sent = SentOfKind(qvwire::KMSG_FETCH_MAINT_RECORD);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].m_nParam, 0);
    EXPECT_EQ(sent[0].m_nParam2, 0);

    // The scheduled-task page fills when it is made and then ignores every notice.
    CBoxFormCJ cj(*doc);
    EXPECT_EQ(cj.Model().Count(), 2);
    box->m_lstMaint.push_back(Maint(3));
    cj.OnBoxData(BOXPAGE_MM, 0);
    EXPECT_EQ(cj.Model().Count(), 2);
    mm.OnBoxData(BOXPAGE_SOE, 0); // another page's code
    EXPECT_EQ(mm.Model().Count(), 2);
    mm.OnBoxData(BOXPAGE_MM, 0);
    EXPECT_EQ(mm.Model().Count(), 3);

    // "清空" of the scheduled tasks empties the gateway's list, not the other page's rows.
    std::unique_ptr<QMenu> menu(cj.BuildContextMenu());
    EXPECT_EQ(MenuIds(*menu), (std::vector<int>{40000, 0, 40001}));
    std::unique_ptr<QMenu> mmMenu(mm.BuildContextMenu());
    EXPECT_EQ(MenuIds(*mmMenu), (std::vector<int>{40000}));
    cj.OnCommand(CBoxFormMM::kIdClear);
    EXPECT_EQ(cj.Model().Count(), 0);
    EXPECT_TRUE(box->m_lstMaint.empty());
    EXPECT_EQ(mm.Model().Count(), 3);
    mm.OnCommand(CBoxFormMM::kIdClear); // the maintenance page has no "清空"
    EXPECT_EQ(mm.Model().Count(), 3);
    // Pages made later start empty.
    EXPECT_EQ(CBoxFormMM(*doc).Model().Count(), 0);
    EXPECT_EQ(CBoxFormCJ(*doc).Model().Count(), 0);
}

// Inside a real device window the tab view routes each reply to its page by code; the
// scheduled-task page is never told.
TEST_F(DiagPagesTest, RecordRepliesReachThePagesOfAnOpenWindow)
{
    Connect();
    App().m_nRegistMode = 0;
    App().m_hNaviWnd = 0;
    box->m_lstMaint.push_back(Maint(1));
    QMdiArea area;
    CModuleMultiDocTemplate windows(&area);
    CBoxDoc* open = windows.OpenBoxWindow(*box);
    ASSERT_NE(open, nullptr);
    open->m_pTabView->KillAllTimers(); // only the pages' requests
    auto* soe = dynamic_cast<CBoxFormSOE*>(open->m_pages[CBoxTabView::kTabSOE]);
    auto* mm = dynamic_cast<CBoxFormMM*>(open->m_pages[CBoxTabView::kTabMM]);
    auto* cj = dynamic_cast<CBoxFormCJ*>(open->m_pages[CBoxTabView::kTabCJ]);
    ASSERT_TRUE(soe && mm && cj);
    EXPECT_EQ(mm->Model().Count(), 1); // both filled when made
    EXPECT_EQ(cj->Model().Count(), 1);
    fake.SetKMsgReply(qvwire::KMSG_FETCH_SOE, {Reply(0, 0, SoeData(3))});
    fake.SetKMsgReply(qvwire::KMSG_FETCH_MAINT_RECORD, {Reply(0, 0, MaintData({Maint(1), Maint(2), Maint(3)}))});
    soe->Query();
    mm->Query();
    ASSERT_TRUE(qvtest::WaitFor([&] { return soe->Model().Count() == 3 && mm->Model().Count() == 3; }));
    EXPECT_EQ(cj->Model().Count(), 1);
    windows.CloseBoxWindow(*box);
}

} // namespace
