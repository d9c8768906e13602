// The field forwarding page: its rows from the gateway's lists, its requests and the exact
// pause body at the fake platform, and its context menus.
#include "console/devicewnd/BoxFormDX.h"
#include "console/devicewnd/BoxFormDXDiag.h"
#include "console/devicewnd/BoxFormDXInfo.h"
#include "console/devicewnd/DiagRowsModel.h"
#include "console/devicewnd/tests/DiagPagesFixture.h"

#include "common/text/TimeText.h"
#include "common/wire/DxRecords.h"
#include "common/wire/KMsg.h"
#include "testpeers/FakeDemo.h"
#include "testpeers/FakeToolReplies.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QMenu>
#include <QTableView>

#include <memory>

namespace {

using namespace diagtest;
using Row = CDiagRowsModel::Row;

// Takes ownership of the menu, so the caller must not use the pointer afterwards. A separator is
// recorded as 0, which lets one list check both the ids and the grouping: {50003, 0, 40014} means
// an item, a separator, an item.
std::vector<int> OwnedMenuIds(QMenu* menu)
{
    std::unique_ptr<QMenu> owned(menu);
    std::vector<int> ids;
    for (QAction* a : owned->actions())
        ids.push_back(a->isSeparator() ? 0 : a->data().toInt());
    return ids;
}

// Builds a reply body with one record that has two items and one that has none and a blank object
// name. The view shows a row per record and a row per item, so this makes 1 + 2 + 1 = 4 rows.
std::string InfoData()
{
    qvwire::TDxInfoRecord a;
    a.m_strObject = "DX1";
    a.m_strContent = "mqtt";
    a.m_nEnable = 1;
    a.m_nPortType = 4;
    a.m_items = {{"host", "10.1.1.1", "服务器"}, {"port", "1883", ""}};
    qvwire::TDxInfoRecord b;
    b.m_strObject = "   ";
    return qvpeers::DxInfoReplyData({a, b});
}

std::string DiagData(std::int32_t t)
{
    qvwire::TDxDiagRecord r;
    r.m_strObject = "DX1";
    r.m_nNumber = 7;
    // The record's own time is zero, which the view shows as "---"; the real time t is carried by
    // the item and formatted as text.
    r.m_nTime = 0;
    r.m_nState = 2;
    r.m_nError = -3;
    r.m_strTips = "down";
    r.m_items = {{1, t, 4, "conn"}};
    return qvpeers::DxDiagReplyData({r});
}

class DiagDXTest : public DiagPagesTest {
protected:
    // Must run before a test touches `page`. It hands the new page's target id to both the fixture
    // and the gateway.
    void Open()
    {
        page = std::make_unique<CBoxFormDX>(*doc);
        pages.forwarding = page->TargetId();
        box->m_hBoxWnd = page->TargetId();
    }
    // Clears first, so the given rows become the complete selection and an empty list selects
    // nothing. Each call then adds a whole row; a flag that clears on each call would keep just
    // the last one.
    void Select(QTableView* view, std::vector<int> rows)
    {
        view->clearSelection();
        for (int r : rows)
            view->selectionModel()->select(view->model()->index(r, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // Null until Open() creates it.
    std::unique_ptr<CBoxFormDX> page;
};

TEST_F(DiagDXTest, RefreshRepliesFillBothViews)
{
    Connect();
    Open();
    const std::int32_t t = 1700000000;
    fake.SetKMsgReply(qvwire::KMSG_FETCH_DX_INFO, {Reply(0, 1, InfoData())});
    fake.SetKMsgReply(qvwire::KMSG_FETCH_DX_DIAG, {Reply(0, 1, DiagData(t))});
    page->InfoView().Refresh();
    page->DiagView().Refresh();
    // Replies arrive asynchronously, so both counts are awaited before any row is read: four from
    // InfoData, and two from DiagData, one record plus its one item.
    ASSERT_TRUE(qvtest::WaitFor([&] {
        return page->InfoView().Model().rowCount() == 4 && page->DiagView().Model().rowCount() == 2;
    }));
    const auto& info = page->InfoView().Model().Rows();
    EXPECT_EQ(info[0], (Row{"DX1", "", "mqtt", "使能:1 端口类型:4"}));
    EXPECT_EQ(info[1], (Row{"", "host", "10.1.1.1", "服务器"}));
    EXPECT_EQ(info[2], (Row{"", "port", "1883", ""}));
    // The blank object name is kept untrimmed, and the unset numbers are shown as 0 rather than
    // left empty.
    EXPECT_EQ(info[3], (Row{"   ", "", "", "使能:0 端口类型:0"}));
    const auto& diag = page->DiagView().Model().Rows();
    EXPECT_EQ(diag[0], (Row{"DX1", "---", "7", "2", "Err:-3 Tips:down"}));
    // Item cells are reordered for display: the record holds {1, t, 4, "conn"}, but the time comes
    // first in the row, ahead of the 1.
    EXPECT_EQ(diag[1], (Row{"", qvtext::TimeToText(t), "1", "4", "conn"}));
    for (std::int32_t kind : {qvwire::KMSG_FETCH_DX_INFO, qvwire::KMSG_FETCH_DX_DIAG}) {
        const auto sent = SentOfKind(kind);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].m_nParam, 1);
        EXPECT_EQ(sent[0].m_strSN, kSn);
        EXPECT_TRUE(sent[0].m_data.empty());
    }

    // Copy: the selected rows, tab-separated, CR LF after each.
    Select(page->InfoView().List(), {2, 0});
    // Rows were selected as 2 then 0, yet the text follows view order. Empty cells keep their
    // tabs, so the "port" line both starts and ends with one.
    EXPECT_EQ(page->InfoView().SelectedRowsText(), "DX1\t\tmqtt\t使能:1 端口类型:4\r\n\tport\t1883\t\r\n");
    Select(page->DiagView().List(), {});
    EXPECT_EQ(page->DiagView().SelectedRowsText(), "");

    // A notice for neither view changes nothing: with both lists emptied, a later notice
    // for the run parameters (delivered after anything the first one posted) empties only
    // that view.
    box->m_lstDxInfo.clear();
    box->m_lstDxDiag.clear();
    page->OnBoxData(2, 0);
    page->OnBoxData(0, 0);
    ASSERT_TRUE(qvtest::WaitFor([&] { return page->InfoView().Model().rowCount() == 0; }));
    // The gateway's list is already empty, so the two rows left here show that this view was not
    // redrawn.
    EXPECT_EQ(page->DiagView().Model().rowCount(), 2);
}

// The demo platform answers both views: two forwarding services with their settings and
// their connection state.
TEST_F(DiagDXTest, DemoPlatformAnswersBothViews)
{
    Connect();
    Open();
    fake.SetKMsgScript(qvpeers::DemoPageScript(nullptr));
    page->InfoView().Refresh();
    page->DiagView().Refresh();
    ASSERT_TRUE(qvtest::WaitFor([&] {
        return page->InfoView().Model().rowCount() == 7 && page->DiagView().Model().rowCount() == 4;
    }));
    EXPECT_EQ(page->InfoView().Model().Rows()[0], (Row{"DX1", "", "MQTT 上云", "使能:1 端口类型:4"}));
    EXPECT_EQ(page->DiagView().Model().Rows()[0][0], "DX1");
    EXPECT_EQ(page->DiagView().Model().Rows()[1][4], "连接成功");
}

// The record is put straight into the gateway's list and drawn by a notice, so no fetch is needed
// before pausing.
TEST_F(DiagDXTest, PauseSendsTheExactBody)
{
    Connect();
    Open();
    box->m_lstDxInfo.clear();
    qvwire::TDxInfoRecord rec;
    rec.m_strObject = "DX1";
    box->m_lstDxInfo.push_back(rec);
    page->InfoView().OnBoxData(0, 0);
    Select(page->InfoView().List(), {0});
    // The menu is built while the row is selected and before any command runs, an order the other
    // pause tests keep too.
    EXPECT_EQ(OwnedMenuIds(page->InfoView().BuildContextMenu()),
              (std::vector<int>{50003, 0, 53015, 53014, 53013, 0, 53012, 0, 40014}));
    // The order differs from the menu's and must match `seconds` below, index by index: 53014
    // gives 1800, 53015 gives 600, 53013 gives 3600 and 53012 gives 0.
    for (int id : {53014, 53015, 53013, 53012})
        page->InfoView().OnCommand(id);
    // Waiting for four requests is what makes sent[0] to sent[3] valid in the loop.
    ASSERT_TRUE(WaitSent(KMSG_BOX_PAUSE, 4));
    const auto sent = SentOfKind(KMSG_BOX_PAUSE);
    const std::int32_t seconds[] = {1800, 600, 3600, 0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(sent[i].m_nParam, 0);
        EXPECT_EQ(sent[i].m_nParam2, 0);
        EXPECT_EQ(sent[i].m_strText, "");
        EXPECT_EQ(sent[i].m_data, Bytes([&](CBinArchive& ar) {
                      ar.WriteInt32(10);
                      ar.WriteInt32(seconds[i]);
                      ar.WriteString("DX1");
                      ar.WriteString("");
                  })) << i;
    }
}

TEST_F(DiagDXTest, RowsWithoutAnObjectPauseNothing)
{
    Connect();
    Open();
    fake.SetKMsgReply(qvwire::KMSG_FETCH_DX_INFO, {Reply(0, 1, InfoData())});
    page->InfoView().Refresh();
    ASSERT_TRUE(qvtest::WaitFor([&] { return page->InfoView().Model().rowCount() == 4; }));
    // An item row: only refresh and copy.
    Select(page->InfoView().List(), {1});
    EXPECT_EQ(OwnedMenuIds(page->InfoView().BuildContextMenu()), (std::vector<int>{50003, 0, 40014}));
    // Called directly although the menu does not offer it, to check that the pause itself refuses
    // a row with an empty object cell.
    page->InfoView().PauseObject(53015);
    // Blanks only: the pause items are offered, nothing is sent.
    Select(page->InfoView().List(), {3});
    EXPECT_EQ(OwnedMenuIds(page->InfoView().BuildContextMenu()).size(), 9u);
    page->InfoView().PauseObject(53015);
    // No row remembered.
    Select(page->InfoView().List(), {});
    page->InfoView().BuildContextMenu()->deleteLater();
    EXPECT_EQ(page->InfoView().m_nSelected, -1);
    page->InfoView().PauseObject(53012);
    // Flushed before the check, since a request still on its way would make the empty result
    // meaningless.
    Flush();
    EXPECT_TRUE(SentOfKind(KMSG_BOX_PAUSE).empty());
    EXPECT_EQ(OwnedMenuIds(page->DiagView().BuildContextMenu()), (std::vector<int>{50003, 0, 40014}));
}

// Unlike the parameter set page, which reports a lost link in a message box, this page stays
// quiet. The row selected here names a real object, so a blank name is not what stops the pause.
TEST_F(DiagDXTest, LinkDownSkipsSilently)
{
    qvsys::CScriptedMessageBoxes boxes;
    Disconnected();
    Open();
    qvwire::TDxInfoRecord rec;
    rec.m_strObject = "DX1";
    box->m_lstDxInfo.push_back(rec);
    page->InfoView().OnBoxData(0, 0);
    Select(page->InfoView().List(), {0});
    page->InfoView().BuildContextMenu()->deleteLater();
    page->InfoView().PauseObject(53015);
    page->InfoView().Refresh();
    page->DiagView().Refresh();
    EXPECT_EQ(boxes.Count(), 0u);
}

} // namespace
