// The console and library windows of an edge application: their requests at the fake
// platform, the replies shown once the page stored them, and the value dialog.
#include "console/devicewnd/BoxEzAppConsoleWnd.h"
#include "console/devicewnd/BoxEzAppDbWnd.h"
#include "console/devicewnd/BoxEzAppTagSetWnd.h"
#include "console/devicewnd/EzAppRequest.h"
#include "console/devicewnd/tests/EzAppFixture.h"

#include "common/text/TimeText.h"
#include "common/ui/PopupMenu.h"
#include "testpeers/FakeDemo.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QTableView>

namespace {

using namespace eztest;

// The values reply in ConsoleShowsTablesValuesAndEvents spells this same number out in its JSON,
// so the two must change together.
constexpr std::int32_t kTime = 1700000000;
// Main has two variables and Aux one. The fixture's wait for two rows therefore means that Main is
// on show. The flag entry has no "ln", which covers a variable with a blank link cell.
const char* kTables = R"({"tablst":[{"nm":"Main","taglst":[{"nm":"speed","ln":"db.C.D.s"},{"nm":"temp","ln":"db.C.D.t"}]},)"
                      R"({"nm":"Aux","taglst":[{"nm":"flag"}]}]})";

// Each test starts linked to the fake platform with one application, Pump, already selected. Tests
// call the page's handlers, which create the windows held by the application entry, then wait for
// the fake's reply to reach a window's model or status text.
class EzAppWindowsTest : public EzAppTest {
protected:
    void SetUp() override
    {
        EzAppTest::SetUp();
        ConnectEz();
        SetApps({{"Pump", "pump.ctl"}});
        // The entry exists only after SetApps, so its address is taken here and not earlier.
        app = &AppAt(0);
        Select(0);
    }
    void TearDown() override
    {
        // The runner is static and its closure captures this fixture, so it must be dropped before
        // the fixture goes away.
        CBoxEzAppTagSetWnd::SetRunner({});
        EzAppTest::TearDown();
    }
    // Opens the console window and answers its tables request.
    CBoxEzAppConsoleWnd& OpenConsoleWithTables()
    {
        fake.SetKMsgScript([](qvpeers::ConnId, const TKMsg& req) -> std::optional<std::vector<TKMsg>> {
            if (req.Kind() != KMSG_EZAPP_TABLES)
                return std::nullopt;
            // The request's first three texts go back unchanged as the head of the reply, followed
            // by the tables JSON.
            const auto t = Texts(req.m_data, 3);
            return std::vector<TKMsg>{Answer(0, Body(t[0], t[1], t[2], kTables))};
        });
        page->OnOpenConsole();
        CBoxEzAppConsoleWnd& wnd = *app->m_pConsoleWnd;
        // The reply arrives asynchronously, so callers get the window only after its rows are in.
        // EXPECT is used because a gtest ASSERT cannot return from a function that has a result.
        EXPECT_TRUE(qvtest::WaitFor([&] { return wnd.VarModel().rowCount() == 2; }));
        return wnd;
    }
    // Dialog answers: OK with these texts, or cancel.
    void AnswerTagSet(std::string value, int typeIndex, std::string quality, bool ok = true)
    {
        // The runner stands in for the modal loop. It is called after this function has returned,
        // so the texts are captured by copy.
        CBoxEzAppTagSetWnd::SetRunner([=, this](CBoxEzAppTagSetWnd& dlg) {
            // Recorded before the cancel branch, so a cancelled dialog leaves an entry in shown as
            // well.
            shown.push_back(dlg.ControlText(CBoxEzAppTagSetWnd::kIdTag) + "/" +
                            dlg.ControlText(CBoxEzAppTagSetWnd::kIdModule));
            if (!ok)
                return 0;
            dlg.SetControlText(CBoxEzAppTagSetWnd::kIdValue, value);
            dlg.TypeList()->setCurrentIndex(typeIndex);
            dlg.SetControlText(CBoxEzAppTagSetWnd::kIdQuality, quality);
            // OnOK reads the controls into the dialog's fields, so it has to come after all three
            // have been filled.
            dlg.OnOK();
            return dlg.result();
        });
    }
    TEzApp* app = nullptr;
    // One "variable/module" entry for each dialog opened, in order.
    std::vector<std::string> shown;
};

TEST_F(EzAppWindowsTest, ConsoleShowsTablesValuesAndEvents)
{
    CBoxEzAppConsoleWnd& wnd = OpenConsoleWithTables();
    EXPECT_EQ(wnd.windowTitle(), qvtext::GbkToQString("Pump 应用控制台"));
    EXPECT_EQ(wnd.TableList()->count(), 2);
    // Number, name and link come from the tables reply. The other five columns stay blank until
    // values are fetched.
    EXPECT_EQ(wnd.VarModel().Rows()[1], (CTextRowsModel::Row{"2", "temp", "db.C.D.t", "", "", "", "", ""}));
    EXPECT_NE(wnd.StatusText().find(" 数据结构刷新"), std::string::npos);
    const auto tables = SentOfKind(KMSG_EZAPP_TABLES);
    ASSERT_EQ(tables.size(), 1u);
    const auto head = Texts(tables[0].m_data, 3);
    EXPECT_EQ(head[0].size(), 38u);
    EXPECT_EQ(head[1] + head[2], "Pumppump.ctl");

    // This replaces the script that answered the tables request, so from here only values and
    // events are answered.
    fake.SetKMsgScript([](qvpeers::ConnId, const TKMsg& req) -> std::optional<std::vector<TKMsg>> {
        const auto t = Texts(req.m_data, 4);
        if (req.Kind() == KMSG_EZAPP_TAG_VALUES)
            return std::vector<TKMsg>{Answer(0, BodyWith(t[0], t[1], t[2], [&](CBinArchive& ar) {
                // A values reply carries the table name between the echoed head and the JSON; the
                // events reply below has no such text.
                ar.WriteString(t[3]);
                // "SPEED" must land on the row named "speed", so names are matched without regard
                // to case. The temp entry leaves out most fields and has time 0.
                ar.WriteString(R"({"tvlst":[{"nm":"SPEED","v":"3.5","vt":2,"q":192,"ts":1700000000,"tm":7,)"
                               R"("ss":1,"sw":2,"sl":3},{"nm":"temp","v":"9","ts":0}]})");
            }))};
        if (req.Kind() == KMSG_EZAPP_EVENTS)
            return std::vector<TKMsg>{Answer(0, Body(t[0], t[1], t[2],
                R"({"elst":[{"tss":0,"tsm":5,"ll":2,"tid":3,"src":"s","srr":"r","tnm":"n","tds":"l","cn":"c","val":"v"}]})"))};
        return std::nullopt;
    });
    wnd.OnCommand(CBoxEzAppConsoleWnd::kIdRefreshValues);
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd.VarModel().Cell(0, 3) == "3.5"; }));
    // The wait above ensures the request has been recorded, so index 0 exists. Its fourth text is
    // the table whose values are wanted.
    EXPECT_EQ(Texts(SentOfKind(KMSG_EZAPP_TAG_VALUES)[0].m_data, 4)[3], "Main");
    // The time cell joins ts with tm as its milliseconds, and the last cell joins ss, sw and sl:
    // 1, 2 and 3 become "1 {2;3}".
    EXPECT_EQ(wnd.VarModel().Rows()[0], (CTextRowsModel::Row{"1", "speed", "db.C.D.s", "3.5", "2", "192",
                                                             qvtext::TimeToTextMs(kTime, 7), "1 {2;3}"}));
    EXPECT_EQ(wnd.VarModel().Cell(1, 6), ""); // time 0
    EXPECT_NE(wnd.StatusText().find(" 变量状态刷新"), std::string::npos);

    wnd.OnCommand(CBoxEzAppConsoleWnd::kCmdRefreshEvents);
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd.EventModel().rowCount() == 1; }));
    // Unlike a variable's time, an event's time of 0 is still printed, here with 5 milliseconds.
    EXPECT_EQ(wnd.EventModel().Rows()[0], (CTextRowsModel::Row{qvtext::TimeToTextMs(0, 5), "2", "3", "s", "r", "n",
                                                               "l", "c", "v"}));
    // The second parameter tells the two uses of this message apart: 0 fetches the events, 1
    // clears them.
    EXPECT_EQ(SentOfKind(KMSG_EZAPP_EVENTS)[0].m_nParam2, 0);

    // Another table: its variables with empty value columns.
    wnd.TableList()->setCurrentIndex(1);
    wnd.OnTableChange();
    EXPECT_EQ(wnd.VarModel().Rows(), (std::vector<CTextRowsModel::Row>{{"1", "flag", "", "", "", "", "", ""}}));

    // Closing hides; reopening sends nothing more.
    wnd.close();
    page->OnOpenConsole();
    EXPECT_TRUE(wnd.isVisible());
    // Lets a request sent by mistake arrive before the count is taken; without it the check could
    // pass too early.
    Flush();
    EXPECT_EQ(SentOfKind(KMSG_EZAPP_TABLES).size(), 1u);
}

TEST_F(EzAppWindowsTest, EmptyTablesReplyAndClearingEvents)
{
    CBoxEzAppConsoleWnd& wnd = OpenConsoleWithTables();
    // The reply goes straight to the page. Its first text, "{g}", is not the one the console sent,
    // yet the tables are still stored for Pump.
    page->OnAppTablesReply(Answer(KMSG_EZAPP_TABLES, Body("{g}", "Pump", "pump.ctl", R"({"tablst":[]})")));
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd.TableList()->count() == 0; }));
    EXPECT_EQ(wnd.VarModel().rowCount(), 0);
    EXPECT_NE(wnd.StatusText().find(" 数据结构刷新"), std::string::npos);
    // No table: neither values nor a manual set are asked for.
    wnd.OnRefreshValues();
    // Forces a selected row although the list is now empty, so the manual set has to stop for lack
    // of a variable and not merely because nothing is selected.
    wnd.m_nSel = 0;
    wnd.OnManualSet();

    {
        // The inner block ends this script of answers before the next one, which says yes, is set
        // up.
        qvsys::CScriptedMessageBoxes no({qvsys::IDNO});
        wnd.OnClearEvents();
        EXPECT_EQ(no.LastText(), "操作确认! \r\n\r\n该操作将清空设备中应用存储的事件列表!\r\n\r\n您确认要进行该操作吗?");
    }
    qvsys::CScriptedMessageBoxes yes({qvsys::IDYES});
    wnd.OnClearEvents();
    const auto sent = WaitSent(KMSG_EZAPP_EVENTS);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->m_nParam2, 1);
    Flush();
    // One request in all: the answer No sent nothing and the answer Yes sent exactly one.
    EXPECT_EQ(SentOfKind(KMSG_EZAPP_EVENTS).size(), 1u);
    EXPECT_TRUE(SentOfKind(KMSG_EZAPP_TAG_VALUES).empty());
    EXPECT_TRUE(SentOfKind(KMSG_EZAPP_TAG_SET).empty());

    // The caller owns the menu that is built, hence the unique_ptr.
    std::unique_ptr<QMenu> menu(wnd.BuildEventMenu());
    ASSERT_EQ(menu->actions().size(), 3);
    EXPECT_EQ(qvtext::QStringToGbk(menu->actions()[2]->text()), "清空设备存储事件");
}

TEST_F(EzAppWindowsTest, ConsoleManualSet)
{
    CBoxEzAppConsoleWnd& wnd = OpenConsoleWithTables();
    wnd.VarList()->clearSelection();
    // TakeSelection carries the list's selection over to the window, and the menu is built from
    // that. Without a variable only the refresh entry remains.
    wnd.TakeSelection();
    EXPECT_EQ(std::unique_ptr<QMenu>(wnd.BuildVarMenu())->actions().size(), 1);
    wnd.VarList()->selectRow(1);
    wnd.TakeSelection();
    EXPECT_EQ(std::unique_ptr<QMenu>(wnd.BuildVarMenu())->actions().size(), 3);

    // The cancelled round comes first; the single request counted at the end shows that it sent
    // nothing.
    AnswerTagSet("42", 0, " 7 ", false);
    wnd.OnCommand(CBoxEzAppConsoleWnd::kCmdManualSet); // cancelled
    AnswerTagSet("12.5", 1, " 7 ");
    wnd.OnCommand(CBoxEzAppConsoleWnd::kCmdManualSet);
    EXPECT_EQ(shown, (std::vector<std::string>{"temp/Main", "temp/Main"}));
    const auto sent = WaitSent(KMSG_EZAPP_TAG_SET);
    ASSERT_TRUE(sent);
    // The request is read back in the order it was written: five texts, three integers, then the
    // value as text.
    CBinArchive ar(CBinArchive::kLoad, sent->m_data.data(), sent->m_data.size());
    std::string s[5];
    // Starting from -1 keeps an integer that was never read from passing as the expected 0.
    std::int32_t n[3] = {-1, -1, -1};
    for (int i = 0; i < 5; ++i)
        ar.ReadString(s[i]);
    for (auto& v : n)
        ar.ReadInt32(v);
    std::string value;
    ar.ReadString(value);
    EXPECT_FALSE(ar.HasReadFailure());
    // Nothing may follow the value, so a field added to the request fails here.
    EXPECT_EQ(ar.Remaining(), 0);
    EXPECT_EQ(s[1] + s[2] + "|" + s[3] + "|" + s[4], "Pumppump.ctl|Main|temp");
    // The quality " 7 " is sent as 7, and list index 1 is sent as type 2, since types count from
    // one.
    EXPECT_EQ((std::vector<std::int32_t>{n[0], n[1], n[2]}), (std::vector<std::int32_t>{0, 7, 2}));
    EXPECT_EQ(value, "12.5");
    Flush();
    EXPECT_EQ(SentOfKind(KMSG_EZAPP_TAG_SET).size(), 1u);
}

// A right click takes the row under the cursor: below the last row no variable is chosen,
// though another row was selected before, so 人工置数 is not offered and nothing is sent.
TEST_F(EzAppWindowsTest, ConsoleRightClickActsOnTheRowUnderTheCursor)
{
    CBoxEzAppConsoleWnd& wnd = OpenConsoleWithTables();
    // Lets the window finish its layout, because the positions below depend on the list's real
    // geometry.
    QApplication::processEvents();
    QTableView& list = *wnd.VarList();
    std::vector<std::vector<int>> offered;
    // Takes the place of the popup: it notes the command ids offered, with 0 for a separator, and
    // the action it returns counts as the one chosen.
    qvui::CScopedPopupMenuRunner runner([&](QMenu& menu, const QPoint&) -> QAction* {
        std::vector<int> ids;
        QAction* manualSet = nullptr;
        for (QAction* a : menu.actions()) {
            ids.push_back(a->isSeparator() ? 0 : a->data().toInt());
            if (!a->isSeparator() && a->data().toInt() == CBoxEzAppConsoleWnd::kCmdManualSet)
                manualSet = a;
        }
        offered.push_back(std::move(ids));
        return manualSet; // the operator takes 人工置数 whenever it is there
    });
    // Set before the first click, so that a manual set offered by mistake would show up in shown.
    AnswerTagSet("5", 0, "0");

    list.selectRow(1);
    // Context menu positions are in viewport coordinates. This one lies just above the lower edge,
    // and the assertion that follows makes sure no row reaches that far.
    const QPoint below(10, list.viewport()->height() - 4);
    ASSERT_FALSE(list.indexAt(below).isValid());
    emit list.customContextMenuRequested(below);
    EXPECT_EQ(wnd.m_nSel, -1);
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0], (std::vector<int>{CBoxEzAppConsoleWnd::kCmdRefreshValues}));
    EXPECT_TRUE(shown.empty());

    list.selectRow(0); // what the right press on the row does
    emit list.customContextMenuRequested(list.visualRect(wnd.VarModel().index(0, 1)).center());
    EXPECT_EQ(wnd.m_nSel, 0);
    ASSERT_EQ(offered.size(), 2u);
    EXPECT_EQ(offered[1], (std::vector<int>{CBoxEzAppConsoleWnd::kCmdRefreshValues, 0,
                                            CBoxEzAppConsoleWnd::kCmdManualSet}));
    EXPECT_EQ(shown, (std::vector<std::string>{"speed/Main"}));
    const auto sent = WaitSent(KMSG_EZAPP_TAG_SET);
    ASSERT_TRUE(sent);
    EXPECT_EQ(Texts(sent->m_data, 5)[4], "speed");
    Flush();
    EXPECT_EQ(SentOfKind(KMSG_EZAPP_TAG_SET).size(), 1u);
}

// Builds a library reply: the echoed head, a byte, the count, then the variables. The fields must
// be written in exactly this order, as the reader has nothing else to tell them apart.
std::string LibraryReply(const std::vector<std::pair<std::string, std::int32_t>>& vars)
{
    return BodyWith("{g}", "Pump", "pump.ctl", [&](CBinArchive& ar) {
        ar.WriteByte(1);
        ar.WriteUInt32(static_cast<std::uint32_t>(vars.size()));
        for (const auto& [name, v] : vars) {
            ar.WriteString(name);
            // Shown as "0AH" in the window's third column.
            ar.WriteInt32(0xA);
            ar.WriteInt32(kTime);
            // The type byte says how to read what follows: 1 goes with a 32-bit integer and is
            // shown as "Int".
            ar.WriteByte(1);
            ar.WriteInt32(v);
        }
    });
}

TEST_F(EzAppWindowsTest, LibraryWindowRefreshAndManualSet)
{
    page->OnOpenExtDb();
    CBoxEzAppDbWnd& wnd = *app->m_pDbWnd;
    EXPECT_EQ(wnd.windowTitle(), qvtext::GbkToQString("Pump 扩展变量库"));
    EXPECT_EQ(wnd.Model().rowCount(), 0);

    // Sent as zeta, Alpha, beta and expected back as Alpha, beta, zeta, so the window sorts by
    // name and numbers the rows afterwards.
    fake.SetKMsgReply(KMSG_EZAPP_EXTDB, {Answer(0, LibraryReply({{"zeta", 1}, {"Alpha", 2}, {"beta", 3}}), 0, "done")});
    wnd.OnCommand(CBoxEzAppDbWnd::kIdRefresh);
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd.Model().rowCount() == 3; }));
    EXPECT_EQ(wnd.Model().Rows()[0], (CTextRowsModel::Row{"1", "Alpha", "0AH", "Int", "2", qvtext::TimeToText(kTime)}));
    EXPECT_EQ(wnd.Model().Cell(1, 1) + wnd.Model().Cell(2, 1), "betazeta");
    EXPECT_NE(wnd.StatusText().find(" 刷新请求响应:done Code:0"), std::string::npos);

    // A failed refresh keeps the rows and shows its code.
    page->OnAppExtDbReply(Answer(KMSG_EZAPP_EXTDB, LibraryReply({{"new", 1}}), 4, "busy"));
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd.StatusText().find("Code:4") != std::string::npos; }));
    EXPECT_NE(wnd.StatusText().find("刷新请求响应:busy Code:4"), std::string::npos);
    // The failed reply carried one row, "new"; three rows here mean it was ignored.
    EXPECT_EQ(wnd.Model().rowCount(), 3);

    fake.SetKMsgReply(KMSG_EZAPP_MANUAL_SET, {Answer(0, Body("{g}", "Pump", "pump.ctl", ""), 6, "denied")});
    // Row 1 is beta in the sorted order, not Alpha as in the reply.
    wnd.VarList()->selectRow(1);
    wnd.TakeSelection();
    AnswerTagSet("hello", 2, "");
    wnd.OnCommand(CBoxEzAppDbWnd::kCmdManualSet);
    // The part after the slash is empty because a library variable belongs to no table.
    EXPECT_EQ(shown, (std::vector<std::string>{"beta/"}));
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd.StatusText().find("人工置数响应") != std::string::npos; }));
    EXPECT_NE(wnd.StatusText().find(" 人工置数响应:denied Code:6"), std::string::npos);
    const auto sent = SentOfKind(KMSG_EZAPP_MANUAL_SET);
    ASSERT_EQ(sent.size(), 1u);
    const auto head = Texts(sent[0].m_data, 4);
    EXPECT_EQ(head[3], "beta");
    // The tail is the type, 3 for list index 2, in 4 bytes, then "hello" in 9, which makes 13.
    EXPECT_EQ(sent[0].m_data.substr(sent[0].m_data.size() - 13),
              Bytes([](CBinArchive& ar) { ar.WriteInt32(3); ar.WriteString("hello"); }));

    // Reopened, it shows what the last reply stored.
    wnd.close();
    page->OnOpenExtDb();
    // Closing only hides the window; the same object is shown again.
    EXPECT_EQ(app->m_pDbWnd.get(), &wnd);
    EXPECT_EQ(wnd.Model().rowCount(), 3);
}

TEST_F(EzAppWindowsTest, ValueDialogReadsItsControls)
{
    const struct {
        const char* quality;
        int typeIndex;
        std::int32_t wantQuality;
        std::int32_t wantType;
    } cases[] = {{" 7 ", 0, 7, 1}, {"", 2, 0, 3}, {"abc", 1, 0, 2}, {"12x", 0, 12, 1}};
    for (const auto& c : cases) {
        CBoxEzAppTagSetWnd dlg("var", "mod");
        EXPECT_EQ(dlg.ControlText(CBoxEzAppTagSetWnd::kIdQuality), "0");
        EXPECT_EQ(dlg.TypeList()->currentIndex(), 0);
        EXPECT_EQ(dlg.ControlText(CBoxEzAppTagSetWnd::kIdTag) + dlg.ControlText(CBoxEzAppTagSetWnd::kIdModule), "varmod");
        dlg.SetControlText(CBoxEzAppTagSetWnd::kIdQuality, c.quality);
        dlg.SetControlText(CBoxEzAppTagSetWnd::kIdValue, " v ");
        dlg.TypeList()->setCurrentIndex(c.typeIndex);
        dlg.OnOK();
        EXPECT_EQ(dlg.m_nQuality, c.wantQuality) << c.quality;
        EXPECT_EQ(dlg.m_nType, c.wantType);
        // Unlike the quality, the value keeps its surrounding blanks.
        EXPECT_EQ(dlg.m_strValue, " v ");
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
    }
}

TEST_F(EzAppWindowsTest, WindowsWithoutALinkSendNothing)
{
    Disconnected();
    qvsys::CScriptedMessageBoxes boxes;
    page->OnOpenConsole(); // its first tables request meets the broken link
    page->OnOpenExtDb();
    app->m_pDbWnd->OnRefresh();
    // One box comes from opening the console and one from the library refresh. Opening the library
    // window asks for nothing, so it adds none.
    ASSERT_EQ(boxes.Count(), 2u);
    EXPECT_EQ(boxes.Asked()[0].text, "通讯中断!");
    EXPECT_EQ(boxes.Asked()[1].text, "通讯中断!");
    // The status text stays empty because no request went out.
    EXPECT_EQ(app->m_pConsoleWnd->StatusText(), "");
    EXPECT_EQ(app->m_pDbWnd->StatusText(), "");
}

// The demo platform lists two applications and answers the console's tables, values and
// events, the library window and a restart.
TEST_F(EzAppTest, DemoPlatformAnswersTheAppsAndTheirWindows)
{
    // This test uses the base fixture, so it must connect by itself, and its applications come
    // from the platform's list instead of SetApps.
    ConnectEz();
    fake.SetKMsgScript(qvpeers::DemoPageScript(nullptr));
    page->OnRefreshList();
    ASSERT_TRUE(qvtest::WaitFor([&] { return page->Model().rowCount() == 2; }));
    EXPECT_EQ(page->Model().Rows()[0], (CTextRowsModel::Row{"1", "PumpCtl", "1", "泵站联动控制", "qv.pumpctl"}));

    Select(0);
    page->OnOpenConsole();
    CBoxEzAppConsoleWnd& wnd = *AppAt(0).m_pConsoleWnd;
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd.VarModel().rowCount() == 3; }));
    EXPECT_EQ(wnd.TableList()->count(), 2);
    wnd.OnCommand(CBoxEzAppConsoleWnd::kIdRefreshValues);
    // Value cells are blank after the tables reply, so a filled one shows that the values have
    // arrived.
    ASSERT_TRUE(qvtest::WaitFor([&] { return !wnd.VarModel().Cell(0, 3).empty(); }));
    EXPECT_FALSE(wnd.VarModel().Cell(2, 6).empty()); // stamped
    wnd.OnCommand(CBoxEzAppConsoleWnd::kCmdRefreshEvents);
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd.EventModel().rowCount() == 3; }));
    // Column 7 is the one filled from "cn" in an event.
    EXPECT_EQ(wnd.EventModel().Rows()[0][7], "进水压力越上限");

    page->OnOpenExtDb();
    CBoxEzAppDbWnd& db = *AppAt(0).m_pDbWnd;
    db.OnRefresh();
    ASSERT_TRUE(qvtest::WaitFor([&] { return db.Model().rowCount() == 3; }));

    // The restart asks for confirmation, so the answer must be in place before the handler runs.
    qvsys::CScriptedMessageBoxes yes({qvsys::IDYES});
    page->OnRestartApp();
    ASSERT_TRUE(qvtest::WaitFor([&] { return page->StatusText().find("应用已重新加载") != std::string::npos; }));
}

} // namespace
