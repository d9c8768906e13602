// The gateway chooser over a gateway list filled by real replies: the opening fill (absent
// gateways too), filter, show-all, the timer refill, refresh and taking a row.
#include "porthub/core/shell/XBoxSelectDlg.h"

#include "common/text/qt/QtText.h"
#include "common/wire/BinArchive.h"
#include "porthub/core/links/RMClientWnd.h"
#include "porthub/core/model/PortHubState.h"
#include "porthub/core/model/XDb.h"
#include "porthub/core/shell/ModalRunner.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace qvporthub {
namespace {

// The fields the tests vary; Merge fills the rest of each entry with fixed values.
struct TGw {
    std::string sn;
    std::string name;
    std::string desc;
    int state;
};

// A second-generation gateway-list reply merged into the application's list.
void Merge(CXDb& db, const std::vector<TGw>& gws)
{
    qvwire::CBinArchive ar(65536);
    // The write order must match what MergeBoxListV2 reads: an integer, the entry count, then for
    // each gateway three strings, two integers with the state second, and two more strings.
    ar.WriteInt32(0);
    ar.WriteInt32(static_cast<int>(gws.size()));
    for (const TGw& g : gws) {
        ar.WriteString(g.sn);
        ar.WriteString(g.name);
        ar.WriteString(g.desc);
        ar.WriteInt32(0);
        ar.WriteInt32(g.state);
        ar.WriteString("x");
        ar.WriteString("y");
    }
    qvwire::CBinArchive in(qvwire::CBinArchive::kLoad, ar.Buffer(), ar.Length());
    // A fatal assertion returns only from this helper, so the calling test still goes on after a
    // failed merge.
    ASSERT_EQ(db.MergeBoxListV2(in), 0);
}

class XBoxSelectDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallPortHubApp(&state);
        // The last text looked for is shared by all choosers in the process, so it is cleared
        // before and after each test to keep one test's filter out of the next.
        CXBoxSelectDlg::ResetLastFindText();
        Merge(Db(), {{"XAB12", "泵站一号", "north", 1},
                     {"QV20", "Pump Two", "south", 2},
                     {"QV30", "AB Three", "east", 3}});
        Db().At(1)->m_strMount = "Hall B";   // second-generation lists carry no mount
    }
    void TearDown() override
    {
        CXBoxSelectDlg::ResetLastFindText();
        InstallPortHubApp(nullptr);
    }
    // Requires the gateway list to exist; it must not be called once a test has reset m_pXDb.
    CXDb& Db() { return *state.m_pXDb; }
    // Collects one column from top to bottom, so a single comparison checks both which rows are
    // shown and their order.
    std::vector<std::string> Column(const CXBoxSelectDlg& dlg, int col)
    {
        std::vector<std::string> out;
        for (int r = 0; r < dlg.RowCount(); ++r)
            out.push_back(dlg.CellText(r, col));
        return out;
    }
    // Only fills in the controls. The rows change when OnFilter, or OnTimer after a list change,
    // reads them.
    void SetFind(CXBoxSelectDlg& dlg, const std::string& gbk, int field)
    {
        static_cast<QLineEdit*>(dlg.Control(CXBoxSelectDlg::kIdFind))
            ->setText(qvtext::GbkToQString(gbk));
        static_cast<QComboBox*>(dlg.Control(CXBoxSelectDlg::kIdField))->setCurrentIndex(field);
    }

    CPortHubState state;
};

TEST_F(XBoxSelectDlgTest, OpensWithEveryGatewayAndItsColumns)
{
    // The reply updates QV20 in place: its state goes from 2 to 5, while its position and the
    // mount set in SetUp stay, so row 1 shows both 5 and "Hall B" below.
    Merge(Db(), {{"QV20", "Pump Two", "south", 5}});   // XAB12 and QV30 now absent
    CXBoxSelectDlg dlg;
    EXPECT_EQ(qvtext::QStringToGbk(dlg.windowTitle()), "设备选择");
    QTreeWidget* list = dlg.List();
    ASSERT_EQ(list->columnCount(), CXBoxSelectDlg::kColCount);
    const char* titles[] = {"序号", "状态", "串号", "名称", "描述", "安装位置"};
    const int widths[] = {40, 40, 140, 120, 200, 200};
    for (int i = 0; i < CXBoxSelectDlg::kColCount; ++i) {
        EXPECT_EQ(qvtext::QStringToGbk(list->headerItem()->text(i)), titles[i]);
        EXPECT_EQ(list->columnWidth(i), widths[i]);
    }
    // The opening fill includes absent gateways, numbered by array position.
    EXPECT_EQ(Column(dlg, CXBoxSelectDlg::kColSn),
              (std::vector<std::string>{"XAB12", "QV20", "QV30"}));
    EXPECT_EQ(Column(dlg, CXBoxSelectDlg::kColNo), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(dlg.CellText(1, CXBoxSelectDlg::kColState), "5");
    EXPECT_EQ(dlg.CellText(0, CXBoxSelectDlg::kColName), "泵站一号");
    EXPECT_EQ(dlg.CellText(1, CXBoxSelectDlg::kColMount), "Hall B");
    EXPECT_TRUE(dlg.TimerRunning());

    // Show-all lists only the present ones.
    dlg.OnShowAll();
    EXPECT_EQ(Column(dlg, CXBoxSelectDlg::kColSn), (std::vector<std::string>{"QV20"}));
}

// The match is a substring test on the chosen field alone, with the typed text trimmed and both
// sides compared without regard to case. "  AB " becomes "ab" and finds "AB Three" by name, while
// the same letters in the serial XAB12 do not count there.
TEST_F(XBoxSelectDlgTest, FilterMatchesTheChosenFieldInLowerCase)
{
    struct Case {
        const char* find;
        int field;
        std::vector<std::string> sns;
    } cases[] = {
        {"ab", CXBoxSelectDlg::kFieldSn, {"XAB12"}},
        {"  AB ", CXBoxSelectDlg::kFieldName, {"QV30"}},
        {"SOUTH", CXBoxSelectDlg::kFieldDesc, {"QV20"}},
        {"hall", CXBoxSelectDlg::kFieldMount, {"QV20"}},
        {"一号", CXBoxSelectDlg::kFieldName, {"XAB12"}},
        {"qv", CXBoxSelectDlg::kFieldSn, {"QV20", "QV30"}},
        {"zz", CXBoxSelectDlg::kFieldSn, {}},
    };
    for (const Case& c : cases) {
        // A new chooser for each case starts from the full list, so an earlier filter cannot
        // narrow a later one.
        CXBoxSelectDlg dlg;
        SetFind(dlg, c.find, c.field);
        dlg.OnFilter();
        EXPECT_EQ(Column(dlg, CXBoxSelectDlg::kColSn), c.sns) << c.find;
        EXPECT_EQ(Column(dlg, CXBoxSelectDlg::kColNo).size(), c.sns.size());
        // Filtered rows are numbered afresh: QV30 is third in the array but shows "1" when it is
        // the only match.
        if (!c.sns.empty()) {
            EXPECT_EQ(dlg.CellText(0, CXBoxSelectDlg::kColNo), "1");
        }
    }
    // The last text looked for is kept, lower case, and shown by the next chooser.
    EXPECT_EQ(CXBoxSelectDlg::LastFindText(), "zz");
    CXBoxSelectDlg next;
    EXPECT_EQ(qvtext::QStringToGbk(
                  static_cast<QLineEdit*>(next.Control(CXBoxSelectDlg::kIdFind))->text()),
              "zz");

    // A blank filter text does nothing.
    SetFind(next, "   ", CXBoxSelectDlg::kFieldSn);
    // The prefilled "zz" was not applied on opening, so the three rows of the opening fill are
    // still there to be left alone by the blank filter.
    next.OnFilter();
    EXPECT_EQ(next.RowCount(), 3);
    EXPECT_EQ(CXBoxSelectDlg::LastFindText(), "zz");
}

TEST_F(XBoxSelectDlgTest, TimerRefillsOnlyAfterTheListChanged)
{
    CXBoxSelectDlg dlg;
    SetFind(dlg, "qv", CXBoxSelectDlg::kFieldSn);
    dlg.OnTimer();   // unchanged list: the typed filter stays unapplied
    EXPECT_EQ(dlg.RowCount(), 3);
    EXPECT_EQ(CXBoxSelectDlg::LastFindText(), "");

    // QV20 also matches "qv" but is missing from this reply, so the refill leaves it out. Unlike
    // the opening fill, a filtered refill covers present gateways only.
    Merge(Db(), {{"QV30", "AB Three", "east", 9}, {"QV40", "New", "west", 0}});
    dlg.OnTimer();
    EXPECT_EQ(Column(dlg, CXBoxSelectDlg::kColSn), (std::vector<std::string>{"QV30", "QV40"}));
    EXPECT_EQ(dlg.CellText(0, CXBoxSelectDlg::kColState), "9");
    EXPECT_EQ(CXBoxSelectDlg::LastFindText(), "qv");

    // With an empty text the refill lists every present gateway.
    SetFind(dlg, "", CXBoxSelectDlg::kFieldSn);
    // The reply names XAB12 alone, which makes the other three absent and leaves one row.
    Merge(Db(), {{"XAB12", "n", "d", 0}});
    dlg.OnTimer();
    EXPECT_EQ(Column(dlg, CXBoxSelectDlg::kColSn), (std::vector<std::string>{"XAB12"}));
}

TEST_F(XBoxSelectDlgTest, RefreshAsksTheSessionForTheList)
{
    CXBoxSelectDlg dlg;
    dlg.OnRefresh();   // no session: nothing to ask
    CRMClientWnd session;
    state.m_pRMClientWnd = &session;
    // The flag must start clear, otherwise the check after OnRefresh would prove nothing.
    ASSERT_FALSE(session.BoxListNeeded());
    dlg.OnRefresh();
    EXPECT_TRUE(session.BoxListNeeded());
    // The session is a local object, so the shared pointer to it is cleared before it goes out of
    // scope.
    state.m_pRMClientWnd = nullptr;
}

TEST_F(XBoxSelectDlgTest, DoubleClickTakesTheLastSelectedRow)
{
    std::string sn, name, desc;
    int result = -1;
    // Stands in for the user while the dialog is modal: RunModal passes the dialog to this
    // function, and the value returned here becomes the result checked below.
    CScopedModalRunner runner([&](QDialog& d) {
        auto& dlg = dynamic_cast<CXBoxSelectDlg&>(d);
        dlg.OnListDoubleClick();   // no selection: stays open
        EXPECT_EQ(dlg.result(), 0);
        EXPECT_TRUE(dlg.m_strSN.empty());
        // Neither call may end the dialog; the selection and double click that follow still have
        // to work on it.
        dlg.accept();              // Enter and Esc do nothing
        dlg.reject();
        // With rows 0 and 2 selected, row 2 is the one taken, so the results below are those of
        // QV30.
        dlg.List()->topLevelItem(0)->setSelected(true);
        dlg.List()->topLevelItem(2)->setSelected(true);
        dlg.OnListDoubleClick();
        return dlg.result();
    });
    CXBoxSelectDlg dlg;
    result = RunModal(dlg);
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(dlg.m_strSN, "QV30");
    EXPECT_EQ(dlg.m_strName, "AB Three");
    EXPECT_EQ(dlg.m_strDesc, "east");
}

TEST_F(XBoxSelectDlgTest, ClosingEndsWithOkAndEmptyResults)
{
    CXBoxSelectDlg dlg;
    dlg.show();
    // Closing the window also gives Accepted, so a caller has to look at m_strSN to tell a choice
    // from a dismissal: it is empty when no row was taken.
    EXPECT_TRUE(dlg.close());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(dlg.m_strSN.empty());
    EXPECT_FALSE(dlg.TimerRunning());
}

TEST_F(XBoxSelectDlgTest, WithoutGatewayListShowsNothing)
{
    // The list is removed before the chooser is built, so the opening fill, show-all and the timer
    // each have to cope with a null list.
    state.m_pXDb.reset();
    CXBoxSelectDlg dlg;
    EXPECT_EQ(dlg.RowCount(), 0);
    dlg.OnShowAll();
    dlg.OnTimer();
    EXPECT_EQ(dlg.RowCount(), 0);
}

} // namespace
} // namespace qvporthub
