// The edge-application page: its list across refreshes, its menu, the online edit through
// a configurator plug-in at the fake platform, restart and the replies it shows.
#include "console/devicewnd/BoxEzAppConsoleWnd.h"
#include "console/devicewnd/tests/EzAppFixture.h"

#include "common/sys/Guid.h"
#include "tests/support/BuiltFile.h"

#include <QAction>
#include <QMenu>

#include <atomic>

namespace {

using namespace eztest;

// Drives the edge-application page through its own handlers and checks the list, the status text
// and the requests that reach the fake platform. An online edit runs in steps: the page asks,
// loads the plug-in, gives the record a new GUID and requests the configuration. The reply with
// that GUID opens the editor, and an accepted edit is sent back under the same GUID. Replies
// arrive as posted messages, so tests wait for an effect, and call Drain and Flush before claiming
// that nothing more was sent.
const std::string kRefused = "资源附着失败! \r\n请检查是否正确的设置了网关配套软件安装目录!\r\n\r\n"
                             "主菜单->系统->设置->'网关设备配套软件安装路径:'";
// What the test plug-ins append to the configuration they are given, whether the edit is then
// accepted or declined: "gw" becomes "gw|v=4|p=0|r9=-1|buf=1|win=1".
const std::string kEdited = "|v=4|p=0|r9=-1|buf=1|win=1";

std::vector<std::string> Column(const CTextRowsModel& m, int column)
{
    std::vector<std::string> out;
    for (int r = 0; r < m.rowCount(); ++r)
        out.push_back(m.Cell(r, column));
    return out;
}

TEST_F(EzAppTest, ListKeepsRecordsAcrossRefreshes)
{
    SetApps({{"A", "aid.a"}, {"B", "aid.b"}, {"C", "aid.c"}});
    ASSERT_EQ(page->Model().rowCount(), 3);
    // The cells are the running number, name, state, description and AID. AppAt in the fixture
    // relies on this order, taking the name from column 1 and the AID from column 4.
    EXPECT_EQ(page->Model().Rows()[0], (CTextRowsModel::Row{"1", "A", "1", "d-A", "aid.a"}));
    // The address is kept over the next refresh on purpose: open windows and pending edits belong
    // to the record, so a refresh must not rebuild it.
    TEzApp* b = &AppAt(1);
    b->m_strConfig = "kept";

    // The same list again: the same records.
    SetApps({{"a", "AID.A"}, {"B", "aid.b"}, {"C", "aid.c"}});
    EXPECT_EQ(&AppAt(1), b);
    // Name and AID are matched without case, so "a" with "AID.A" is the first record again and no
    // fourth one appears. The row does take over the new spelling.
    EXPECT_EQ(page->Apps().size(), 3u);
    EXPECT_EQ(Column(page->Model(), 1), (std::vector<std::string>{"a", "B", "C"}));

    // B leaves: hidden, the numbers stay 1, 2; when it returns it is the old record.
    SetApps({{"A", "aid.a"}, {"C", "aid.c"}});
    EXPECT_EQ(Column(page->Model(), 0), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(Column(page->Model(), 1), (std::vector<std::string>{"A", "C"}));
    // Two rows are shown but three records are held, which is why the hidden one can return with
    // its configuration.
    EXPECT_EQ(page->Apps().size(), 3u);
    SetApps({{"A", "aid.a"}, {"C", "aid.c"}, {"B", "aid.b"}});
    // The reply names B last, yet it reappears between A and C: rows follow the order of the
    // records, not that of the reply.
    EXPECT_EQ(Column(page->Model(), 1), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(AppAt(1).m_strConfig, "kept");
}

TEST_F(EzAppTest, ListReplyAtTheFakeFillsThePage)
{
    ConnectEz();
    fake.SetKMsgReply(qvwire::KMSG_EZAPP_LIST, {Reply(0, 0, qvpeers::EzAppListReplyData({{"one", 3, "desc", "aid.one"},
                                                                                     {"two", 3, "desc", "aid.two"}}))});
    page->OnRefreshList();
    ASSERT_TRUE(qvtest::WaitFor([&] { return page->Model().rowCount() == 2; }));
    // The reply gives flags 3 and the column shows "1", the same as for the flags of 1 that
    // SetApps uses; the cell is not the raw number.
    EXPECT_EQ(page->Model().Rows()[1], (CTextRowsModel::Row{"2", "two", "1", "desc", "aid.two"}));
    ASSERT_TRUE(WaitSent(qvwire::KMSG_EZAPP_LIST));
    EXPECT_EQ(SentOfKind(qvwire::KMSG_EZAPP_LIST)[0].m_data, "");
}

TEST_F(EzAppTest, MenuAndStatusTexts)
{
    SetApps({{"A", "aid.a"}});
    // A leftover selection is planted so that the -1 below proves it was cleared.
    page->m_nSel = 0;
    Select(-1); // right click on empty space
    EXPECT_EQ(page->m_nSel, -1);
    // Without a selected row there is no menu at all, so the caller has to expect null.
    EXPECT_EQ(page->BuildListMenu(), nullptr);
    Select(0);
    EXPECT_EQ(page->m_nSel, 0);
    std::unique_ptr<QMenu> menu(page->BuildListMenu());
    ASSERT_TRUE(menu);
    std::vector<std::string> items;
    for (QAction* a : menu->actions())
        items.push_back(a->isSeparator() ? "-" : qvtext::QStringToGbk(a->text()) + "=" + std::to_string(a->data().toInt()));
    EXPECT_EQ(items, (std::vector<std::string>{"控制台=40000", "扩展参数库=40010", "-", "在线编辑配置=40001", "-",
                                               "应用重新启动 (卸载重新加载)=40005"}));

    // The second argument is the result: 0 reports that the gateway took the parameters over, and
    // 5 that there was nothing to update.
    page->OnBoxData(1, 0);
    EXPECT_NE(page->StatusText().find(" 配置参数 网关已收到,将在5秒之后应用更新."), std::string::npos);
    page->OnBoxData(1, 5);
    EXPECT_NE(page->StatusText().find(" 网关中无需要更新应用的参数配置."), std::string::npos);
    // 19 characters of time, a space and the message make up the whole text, so a new status
    // replaces the previous one.
    EXPECT_EQ(page->StatusText().size(), 19 + 1 + std::string("网关中无需要更新应用的参数配置.").size());
}

TEST_F(EzAppTest, OnlineEditSendsTheEditedConfigurationOnce)
{
    ConnectEz();
    SetApps({{"Pump", "pump.ctl"}});
    // The plug-in has to be in place before the edit starts, because the page loads it before it
    // sends anything.
    InstallPlugin("pump.ctl", "edit");
    const std::string stale = qvsys::NewGuidBracedText();
    // A reply to an older request, then the answer to this one.
    fake.SetKMsgScript([stale](qvpeers::ConnId, const TKMsg& req) -> std::optional<std::vector<TKMsg>> {
        // Other kinds of request are left to the fake's own handling.
        if (req.Kind() != KMSG_EZAPP_GET_CONFIG)
            return std::nullopt;
        const auto t = Texts(req.m_data, 3);
        // Both answers name the right application and differ in the GUID. Had the first been
        // taken, the text sent back would begin with "stale" instead of "gw".
        return std::vector<TKMsg>{Answer(0, Body(stale, t[1], t[2], "stale")), Answer(0, Body(t[0], t[1], t[2], "gw"))};
    });
    qvsys::CScriptedMessageBoxes boxes({qvsys::IDYES});
    Select(0);
    TEzApp& app = AppAt(0);
    const std::string before = app.m_strGuid;
    page->OnEditConfig();
    ASSERT_EQ(boxes.Count(), 1u);
    // Only the button part of the box type is compared, so an icon flag does not matter.
    EXPECT_EQ(boxes.Asked()[0].type & qvsys::MB_TYPEMASK, qvsys::MB_YESNO);
    EXPECT_NE(page->StatusText().find("App:Pump 请求配置指令已经发出..."), std::string::npos);

    const auto request = WaitSent(KMSG_EZAPP_GET_CONFIG);
    ASSERT_TRUE(request);
    const auto sent = Texts(request->m_data, 3);
    EXPECT_EQ(sent[0].size(), 38u);
    EXPECT_TRUE(qvsys::TGuid::FromBraced(sent[0]));
    // Each edit gets a fresh GUID, which is what lets the page tell an answer to an earlier
    // request apart.
    EXPECT_NE(sent[0], before);
    EXPECT_EQ(sent[0], app.m_strGuid);
    EXPECT_EQ(sent[1], "Pump");
    EXPECT_EQ(sent[2], "pump.ctl");
    EXPECT_EQ(request->m_strSN, kSn);

    const auto set = WaitSent(KMSG_EZAPP_SET_CONFIG);
    ASSERT_TRUE(set);
    const auto body = Texts(set->m_data, 4);
    EXPECT_EQ(body, (std::vector<std::string>{app.m_strGuid, "Pump", "pump.ctl", "gw" + kEdited}));
    EXPECT_EQ(app.m_strConfig, "gw" + kEdited);
    // The same answer again after the editor ran finds no plug-in loaded: it only stores the text.
    Drain();
    page->OnAppConfigReply(Answer(KMSG_EZAPP_GET_CONFIG, Body(app.m_strGuid, "Pump", "pump.ctl", "gw again")));
    EXPECT_EQ(app.m_strConfig, "gw again");
    // Both queues are emptied before counting: posted messages first, then the link. Otherwise a
    // second set request could still be on its way and the count would pass too early.
    Drain();
    Flush();
    EXPECT_EQ(SentOfKind(KMSG_EZAPP_SET_CONFIG).size(), 1u);
    EXPECT_FALSE(app.IsConfigDllLoaded());
    EXPECT_EQ(boxes.Count(), 1u);
}

TEST_F(EzAppTest, OnlyTheLatestOfTwoRequestsOpensTheEditor)
{
    ConnectEz();
    SetApps({{"Pump", "pump.ctl"}});
    InstallPlugin("pump.ctl", "edit");
    // Atomic because the script counts while the test thread polls the value.
    std::atomic<int> answered{0};
    fake.SetKMsgScript([&answered](qvpeers::ConnId, const TKMsg& req) -> std::optional<std::vector<TKMsg>> {
        if (req.Kind() != KMSG_EZAPP_GET_CONFIG)
            return std::nullopt;
        const auto t = Texts(req.m_data, 3);
        // Numbering the answers shows which one reached the editor: "gw2" can only come from the
        // second request.
        const int n = ++answered;
        return std::vector<TKMsg>{Answer(0, Body(t[0], t[1], t[2], "gw" + std::to_string(n)))};
    });
    qvsys::CScriptedMessageBoxes boxes({qvsys::IDYES, qvsys::IDYES});
    Select(0);
    page->OnEditConfig();
    // A copy is needed, since the next edit overwrites the record's GUID.
    const std::string first = AppAt(0).m_strGuid;
    page->OnEditConfig();
    const std::string second = AppAt(0).m_strGuid;
    EXPECT_NE(first, second);
    const auto set = WaitSent(KMSG_EZAPP_SET_CONFIG);
    ASSERT_TRUE(set);
    EXPECT_EQ(Texts(set->m_data, 4), (std::vector<std::string>{second, "Pump", "pump.ctl", "gw2" + kEdited}));
    // Both requests must have been answered before the count of one means anything; the first
    // answer has to arrive and be ignored.
    ASSERT_TRUE(qvtest::WaitFor([&] { return answered == 2; }));
    Drain();
    Flush();
    EXPECT_EQ(SentOfKind(KMSG_EZAPP_GET_CONFIG).size(), 2u);
    EXPECT_EQ(SentOfKind(KMSG_EZAPP_SET_CONFIG).size(), 1u);
}

TEST_F(EzAppTest, DeclinedEditSendsNothingAndKeepsTheText)
{
    ConnectEz();
    SetApps({{"Pump", "pump.ctl"}});
    // This variant changes the text and then reports a cancel. The changed text stays in the local
    // record, and only the sending is left out.
    InstallPlugin("pump.ctl", "cancel");
    fake.SetKMsgScript([](qvpeers::ConnId, const TKMsg& req) -> std::optional<std::vector<TKMsg>> {
        if (req.Kind() != KMSG_EZAPP_GET_CONFIG)
            return std::nullopt;
        const auto t = Texts(req.m_data, 3);
        return std::vector<TKMsg>{Answer(0, Body(t[0], t[1], t[2], "gw"), 0, "ok")};
    });
    qvsys::CScriptedMessageBoxes boxes({qvsys::IDYES});
    Select(0);
    page->OnEditConfig();
    TEzApp& app = AppAt(0);
    ASSERT_TRUE(qvtest::WaitFor([&] { return app.m_strConfig == "gw" + kEdited; }));
    EXPECT_NE(page->StatusText().find("App:Pump 配置参数获取响应. 信息:ok Err:0"), std::string::npos);
    EXPECT_FALSE(app.IsConfigDllLoaded());
    Drain();
    Flush();
    EXPECT_TRUE(SentOfKind(KMSG_EZAPP_SET_CONFIG).empty());
}

TEST_F(EzAppTest, EditRefusedWithoutAUsablePlugin)
{
    ConnectEz();
    InstallPlugin("noentry", "noentry");
    // A plug-in that does load. It makes the declined run at the end meaningful: there only the
    // answer No can be the reason that nothing is loaded.
    InstallPlugin("x", "edit");
    fs::create_directories(install.path() / "DsDrivers" / "empty");
    // A plug-in outside the install folder, reachable only through "..".
    fs::create_directories(install.path() / "x");
    fs::copy_file(fs::path(QV_EZPLUGIN_DIR) / "ezplugin_edit.so", install.path() / "x" / "x.so");
    for (const char* aid : {"noentry", "empty", "absent", "../x", "DsDrivers/x", "x/../x"}) {
        SetApps({{"App", aid}});
        qvsys::CScriptedMessageBoxes boxes({qvsys::IDYES});
        Select(0);
        page->OnEditConfig();
        // The question comes first and the refusal second, so the plug-in is tried only after the
        // user agreed.
        ASSERT_EQ(boxes.Count(), 2u) << aid;
        EXPECT_EQ(boxes.Asked()[1].text, kRefused) << aid;
        EXPECT_EQ(boxes.Asked()[1].caption, "提示");
        EXPECT_FALSE(AppAt(0).IsConfigDllLoaded()) << aid;
    }
    // Declined at the question: nothing is loaded.
    SetApps({{"X", "x"}});
    qvsys::CScriptedMessageBoxes no({qvsys::IDNO});
    Select(0);
    page->OnEditConfig();
    EXPECT_FALSE(AppAt(0).IsConfigDllLoaded());
    Flush();
    // Covers all the runs above: neither a refused nor a declined edit sends a request.
    EXPECT_TRUE(SentOfKind(KMSG_EZAPP_GET_CONFIG).empty());
}

TEST_F(EzAppTest, CommandsNeedALiveLink)
{
    SetApps({{"Pump", "pump.ctl"}});
    InstallPlugin("pump.ctl", "edit");
    Select(0);
    // The first pass runs before any link was made, the second after a disconnect; the commands
    // are the same and only the message differs.
    for (const char* expected : {"通讯异常!", "通讯中断!"}) {
        if (std::string(expected) == "通讯中断!")
            Disconnected();
        qvsys::CScriptedMessageBoxes boxes({qvsys::IDYES, qvsys::IDOK, qvsys::IDYES});
        page->OnEditConfig();
        page->OnRestartApp();
        page->OnRefreshList();
        page->OnApplyConfig();
        ASSERT_EQ(boxes.Count(), 6u);
        // Six boxes appear in order: the edit question (0) and its message (1), the restart
        // question (2) and its message (3), then one message each for refresh (4) and apply (5).
        // Boxes 0 and 2 are the questions and are left out here.
        for (std::size_t i : {1u, 3u, 4u, 5u}) {
            EXPECT_EQ(boxes.Asked()[i].text, expected) << i;
            EXPECT_EQ(boxes.Asked()[i].caption, "提示");
        }
        // The status stays empty because a command that was not sent must not be reported as
        // issued.
        EXPECT_EQ(page->StatusText(), "");
    }
}

TEST_F(EzAppTest, RestartSendsTheCurrentGuidAndShowsOnlyItsAnswer)
{
    ConnectEz();
    SetApps({{"Pump", "pump.ctl"}});
    TEzApp& app = AppAt(0);
    const std::string guid = app.m_strGuid;
    // The first answer has a foreign GUID and must not show. The second has the right GUID with
    // name and AID in another case; it is accepted, and the status gives the record's own
    // spelling, "Pump".
    fake.SetKMsgReply(KMSG_EZAPP_RESTART,
                      {Answer(0, Body(qvsys::NewGuidBracedText(), "Pump", "pump.ctl", "foreign"), 1),
                       Answer(0, Body(guid, "pump", "PUMP.CTL", "restarted"), 3)});
    Select(0);
    {
        qvsys::CScriptedMessageBoxes no({qvsys::IDNO});
        page->OnRestartApp();
    }
    qvsys::CScriptedMessageBoxes yes({qvsys::IDYES});
    page->OnRestartApp();
    ASSERT_TRUE(qvtest::WaitFor([&] { return page->StatusText().find("操作响应") != std::string::npos; }));
    EXPECT_NE(page->StatusText().find("App:Pump 操作响应. 信息:restarted Err:3"), std::string::npos);
    const auto sent = SentOfKind(KMSG_EZAPP_RESTART);
    // The restart was called twice and declined once, so a single request shows that No sends
    // nothing.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].m_data, BodyWith(guid, "Pump", "pump.ctl", [](CBinArchive& ar) { ar.WriteInt32(99); }));
    // Unlike an edit, a restart keeps the record's GUID and matches its answer against it.
    EXPECT_EQ(app.m_strGuid, guid);
}

TEST_F(EzAppTest, ApplyConfigAndSetReplyStatus)
{
    ConnectEz();
    SetApps({{"Pump", "pump.ctl"}});
    fake.SetKMsgReply(KMSG_EZAPP_UPDATE_PARAMS, {Answer(0, "x", 0)});
    page->OnApplyConfig();
    EXPECT_NE(page->StatusText().find(" 配置参数 更新指令已发出"), std::string::npos);
    // The reply reaches the page as the same notice that MenuAndStatusTexts raises by hand, and
    // its text takes the place of the one shown on sending.
    ASSERT_TRUE(qvtest::WaitFor([&] { return page->StatusText().find("5秒之后") != std::string::npos; }));
    EXPECT_EQ(SentOfKind(KMSG_EZAPP_UPDATE_PARAMS)[0].m_data, "");

    // The set reply is shown without a GUID test; one for another application is dropped.
    page->OnAppConfigSetReply(Answer(KMSG_EZAPP_SET_CONFIG, Body("{x}", "Other", "pump.ctl"), 0, "no"));
    EXPECT_EQ(page->StatusText().find("修改完成"), std::string::npos);
    // Name and AID have to match here, without regard to case. The reply before this one had the
    // right AID but another name, and that was enough to drop it.
    page->OnAppConfigSetReply(Answer(KMSG_EZAPP_SET_CONFIG, Body("{x}", "PUMP", "pump.ctl"), 2, "saved"));
    EXPECT_NE(page->StatusText().find("App:Pump 配置参数修改完成. 信息:saved Err:2"), std::string::npos);
}

TEST_F(EzAppTest, MalformedRepliesChangeNothing)
{
    SetApps({{"Pump", "pump.ctl"}});
    TEzApp& app = AppAt(0);
    app.m_strConfig = "mine";
    app.ParseTables(R"({"tablst":[{"nm":"T"}]})");
    // The GUID text alone takes 38 of the 40 bytes, so the name and AID after it cannot be
    // complete. The other two inputs, four and three bytes long, cannot even hold the GUID.
    const std::string cut = Body(app.m_strGuid, "Pump", "pump.ctl", "new config").substr(0, 40);
    for (const std::string& data : {cut, std::string("\xff\xff\xff\x7f", 4), std::string(3, '\0')}) {
        page->OnAppConfigReply(Answer(KMSG_EZAPP_GET_CONFIG, data));
        page->OnAppTablesReply(Answer(KMSG_EZAPP_TABLES, data));
        page->OnAppOperationReply(Answer(KMSG_EZAPP_RESTART, data));
    }
    EXPECT_EQ(app.m_strConfig, "mine");
    // Parsing a broken tables document would empty the list. The table still being there shows
    // that the reply is turned away before its text is parsed.
    EXPECT_EQ(app.m_vecTables.size(), 1u);
    EXPECT_EQ(page->StatusText(), "");
}

TEST_F(EzAppTest, DoubleClickOpensTheConsoleOnce)
{
    ConnectEz();
    SetApps({{"Pump", "pump.ctl"}});
    // Only the list's selection is set, without TakeSelection, so the double click has to pick up
    // the row by itself.
    page->List()->selectRow(0);
    page->OnListDblClk();
    TEzApp& app = AppAt(0);
    ASSERT_TRUE(app.m_pConsoleWnd);
    CBoxEzAppConsoleWnd* wnd = app.m_pConsoleWnd.get();
    EXPECT_TRUE(wnd->isVisible());
    // Closing hides the window but does not destroy it, so the pointer above can be compared and
    // used again afterwards.
    wnd->close();
    EXPECT_FALSE(wnd->isVisible());
    page->OnCommand(CBoxFormEzApp::kCmdConsole);
    // The menu command finds the window held by the record and shows it again instead of creating
    // a second one.
    EXPECT_EQ(app.m_pConsoleWnd.get(), wnd);
    EXPECT_TRUE(wnd->isVisible());
    ASSERT_TRUE(WaitSent(KMSG_EZAPP_TABLES));
    Flush();
    // The tables are requested when the console first opens; showing it again does not ask the
    // gateway a second time.
    EXPECT_EQ(SentOfKind(KMSG_EZAPP_TABLES).size(), 1u);
}

} // namespace
