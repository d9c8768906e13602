// The console page: exact request bodies at the fake platform, replies handed over by the
// reply handling, the interface change with its timed re-query, and refused input.
#include "console/devicewnd/BoxFormShell.h"
#include "console/devicewnd/DiagRowsModel.h"
#include "console/devicewnd/DlgIPSet.h"
#include "console/devicewnd/tests/DiagPagesFixture.h"

#include "console/platform/RMRequests.h"
#include "testpeers/FakeDemo.h"
#include "testpeers/FakeToolReplies.h"

#include "common/ui/PopupMenu.h"

#include <QAction>
#include <QApplication>
#include <QTableView>
#include <QMenu>

#include <fstream>

namespace {

using namespace diagtest;
using Row = CDiagRowsModel::Row;

// Drives the console page against the fake platform and checks both directions of its traffic. A
// test calls Connect for the link and Open for the page, sets controls by id and runs an
// operation, then reads the request back from the frames the fake recorded. Replies come in either
// over the link, through the reply handler and the shell callback that Open installs, or straight
// into OnShellDeviceReply when no wire is needed. File choosers, dialogs, popup menus and message
// boxes are replaced by callbacks or scripted answers, so nothing waits for a user.
const char* kNetJson = R"({"interface":[)"
                       R"({"name":"lan","device":"br-lan","prot":"static","ip":"10.0.0.1","mask":"255.0.0.0",)"
                       R"("gw":"10.0.0.254","dns":["8.8.8.8",5,"1.1.1.1","9.9.9.9"]},)"
                       R"({"name":"noip","device":"eth9"},)"
                       R"({"name":"wan","device":"eth1","prot":"DHCP","ip":"","mask":""},7]})";

// The page belongs to the fixture object and not to the test body, so it still exists while
// TearDown shuts the link down. A late reply therefore cannot reach the shell callback after the
// page is gone.
class DiagShellTest : public DiagPagesTest {
protected:
    // Needs the doc and box that SetUp made. The callback looks the page up on each call, so it
    // must be installed only once the page exists.
    void Open()
    {
        page = std::make_unique<CBoxFormShell>(*doc);
        pages.shell = [this](const TKMsg& m) { page->OnShellDeviceReply(m); };
        box->m_hBoxWnd = page->TargetId(); // the window is open
    }
    // Binary mode keeps line feeds and NUL bytes as they are. The stream is a temporary, so the
    // file is flushed and closed by the time the function returns and the page can read it at
    // once.
    void WriteFile(const std::filesystem::path& path, const std::string& bytes)
    {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    std::unique_ptr<CBoxFormShell> page;
    qvtest::TempDir dir;
};

// The bodies are compared as whole strings, so a changed key order or added white space fails here
// even where the JSON would mean the same.
TEST_F(DiagShellTest, JsonBodiesKeepTheirOrderAndEscapeTypedText)
{
    EXPECT_EQ(ShellReadJson(), R"({"cmd":"read"})");
    EXPECT_EQ(ShellWriteJson(0), R"({"cmd":"write","misc":{"rtv_with_almstate":0}})");
    EXPECT_EQ(ShellWriteJson(1), R"({"cmd":"write","misc":{"rtv_with_almstate":1}})");
    // The fields are name, device, protocol, address, mask, gateway and two DNS servers. The quote
    // and the backslash must come out escaped and the Chinese text unescaped. The empty second DNS
    // entry still takes its place in the array.
    TNetInterface nic{"网口\"1", "br-lan", "static", "10.0.0.2", "", "a\\b", "8.8.8.8", ""};
    EXPECT_EQ(ShellChangeJson(nic),
              R"({"cmd":"set","interface":[{"name":"网口\"1","device":"br-lan","prot":"static",)"
              R"("ip":"10.0.0.2","mask":"","gw":"a\\b","dns":["8.8.8.8",""]}]})");
}

TEST_F(DiagShellTest, CommandsAndDebugSwitchGoOutExactly)
{
    Connect();
    Open();
    page->SetControlText(CBoxFormShell::kIdCode, "c0de");
    page->SetControlText(CBoxFormShell::kIdCommand, "uname -a");
    page->SetMode(1);
    page->ExecuteCommand();
    // The fake has no answer set for this command, so this text comes from sending alone.
    EXPECT_EQ(page->ControlText(CBoxFormShell::kIdOutput), "指令已发出...");
    page->SetChecked(CBoxFormShell::kIdAlmState, true);
    page->WriteParams();
    page->ReadParams();
    const auto cmd = WaitSent(KMSG_SHELL_COMMAND);
    ASSERT_TRUE(cmd);
    // The mode set above travels as the message parameter. The body holds a zero, the code and the
    // command, in that order.
    EXPECT_EQ(cmd->m_nParam, 1);
    EXPECT_EQ(cmd->m_strText, "");
    EXPECT_EQ(cmd->m_data, Bytes([](CBinArchive& ar) {
                  ar.WriteInt32(0);
                  ar.WriteString("c0de");
                  ar.WriteString("uname -a");
              }));
    // Waiting for the second message makes both indexes below valid. Messages keep the order of
    // the calls, so the write is at 0 and the read at 1.
    ASSERT_TRUE(WaitSent(KMSG_SHELL_PARAMS, 2));
    const auto params = SentOfKind(KMSG_SHELL_PARAMS);
    EXPECT_EQ(params[0].m_data, R"({"cmd":"write","misc":{"rtv_with_almstate":1}})");
    EXPECT_EQ(params[1].m_data, R"({"cmd":"read"})");
    EXPECT_EQ(params[1].m_nParam, 0);

    // The script: the code as the text, the background flag as the third value.
    const auto script = dir.path() / "run.sh";
    // The length is given because the bytes contain a NUL: 8 for the echo line with its line feed,
    // 1 for the NUL and 1 for 0xff make 10. The same ten bytes are expected in the message, which
    // rules out any handling as C text.
    WriteFile(script, std::string("echo hi\n\0\xff", 10));
    // Stands in for the file dialog. An empty optional would mean that the user cancelled.
    page->SetScriptChooser([&](QWidget*) { return std::optional(script); });
    page->SetChecked(CBoxFormShell::kIdBackground, true);
    page->ExecuteScript();
    // Only the tail is matched, because the page puts other text in front of it.
    EXPECT_NE(page->ControlText(CBoxFormShell::kIdScriptState).find(" 脚本已经发出..."), std::string::npos);
    const auto sent = WaitSent(KMSG_SHELL_SCRIPT);
    ASSERT_TRUE(sent);
    // The mode is still 1 from the command above, yet the script goes out with parameter 0: the
    // mode applies to commands only.
    EXPECT_EQ(sent->m_nParam, 0);
    EXPECT_EQ(sent->m_nParam2, 1);
    EXPECT_EQ(sent->m_strText, "c0de");
    EXPECT_EQ(sent->m_data, std::string("echo hi\n\0\xff", 10));
}

TEST_F(DiagShellTest, BadInputAndOversizeScriptsSendNothing)
{
    Connect();
    Open();
    const auto big = dir.path() / "big.bin";
    // One byte more than the send buffer holds.
    WriteFile(big, std::string(static_cast<std::size_t>(kRMSendArchiveSize) + 1, 'x'));
    // As large as the send buffer and not packable: the message around it cannot fit.
    const auto full = dir.path() / "full.bin";
    std::string noise(static_cast<std::size_t>(kRMSendArchiveSize), '\0');
    // A fixed seed gives the same file on every run. The top byte of each state is used because
    // the low bits of such a generator repeat after short periods, which would let the data be
    // packed.
    std::uint32_t seed = 12345;
    for (char& c : noise) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 24);
    }
    WriteFile(full, noise);
    // The chooser captures this by reference, so one chooser serves each case below and assigning
    // a new path is enough.
    std::optional<std::filesystem::path> chosen;
    page->SetScriptChooser([&](QWidget*) { return chosen; });
    const struct {
        std::string code, command;
    } commands[] = {{"", "ls"}, {"c", ""}};
    for (const auto& c : commands) {
        // Cleared each time, so that the message left by the previous case cannot satisfy the
        // check.
        page->SetControlText(CBoxFormShell::kIdOutput, "");
        page->SetControlText(CBoxFormShell::kIdCode, c.code);
        page->SetControlText(CBoxFormShell::kIdCommand, c.command);
        page->ExecuteCommand();
        EXPECT_EQ(page->ControlText(CBoxFormShell::kIdOutput), "输入参数无效.");
    }
    // No file is chosen yet, and a cancelled choice shows no text, as the end of this test checks.
    // The message therefore proves that the code is checked before the choice counts.
    page->SetControlText(CBoxFormShell::kIdCode, "");
    page->ExecuteScript();
    EXPECT_EQ(page->ControlText(CBoxFormShell::kIdScriptState), "请输入设备操作验证码!");
    page->SetControlText(CBoxFormShell::kIdCode, "c");
    // Too large, exactly full and not there at all: the operator sees the same text for all three.
    for (const auto& path : {big, full, dir.path() / "missing"}) {
        page->SetControlText(CBoxFormShell::kIdScriptState, "");
        chosen = path;
        page->ExecuteScript();
        EXPECT_EQ(page->ControlText(CBoxFormShell::kIdScriptState), "文件加载失败!") << path;
    }
    chosen.reset(); // cancelled
    page->SetControlText(CBoxFormShell::kIdScriptState, "");
    page->ExecuteScript();
    EXPECT_EQ(page->ControlText(CBoxFormShell::kIdScriptState), "");
    // An absence can be checked only after a flush. Without it a wrongly sent message might still
    // be on its way and the test would pass.
    Flush();
    EXPECT_TRUE(SentOfKind(KMSG_SHELL_COMMAND).empty());
    EXPECT_TRUE(SentOfKind(KMSG_SHELL_SCRIPT).empty());
}

TEST_F(DiagShellTest, RepliesShowInTheOutputListAndSwitch)
{
    Connect();
    Open();
    // Kind 0 makes the fake answer with the kind of the request, here the command.
    fake.SetKMsgReply(KMSG_SHELL_COMMAND, {Reply(0, 0, qvpeers::OneTextData("ok"), 0)});
    page->SetControlText(CBoxFormShell::kIdCode, "c");
    page->SetControlText(CBoxFormShell::kIdCommand, "id");
    page->ExecuteCommand();
    ASSERT_TRUE(qvtest::WaitFor([&] { return page->ControlText(CBoxFormShell::kIdOutput) != "指令已发出..."; }));
    const std::string out = page->ControlText(CBoxFormShell::kIdOutput);
    EXPECT_EQ(out.rfind("设备响应>>> Err:0 ", 0), 0u);
    // The time in the header changes from run to run, so the prefix, the total length and the tail
    // are checked instead. The date written here only supplies the right number of characters.
    EXPECT_EQ(out.size(), std::string("设备响应>>> Err:0 2026-01-01 00:00:00\r\n\r\nok").size());
    EXPECT_EQ(out.substr(out.size() - 6), "\r\n\r\nok");

    // A failing result does not discard the data: the list is filled all the same, and the -5
    // appears in the output header.
    fake.SetKMsgReply(KMSG_SHELL_NETWORK, {Reply(0, 0, kNetJson, -5)});
    page->QueryNetwork();
    ASSERT_TRUE(qvtest::WaitFor([&] { return page->NetModel().rowCount() == 2; }));
    EXPECT_EQ(page->NetModel().Rows()[0],
              (Row{"lan", "br-lan", "静态", "10.0.0.1", "255.0.0.0", "10.0.0.254", "8.8.8.8", "1.1.1.1"}));
    // An empty address does not drop an entry, and the missing gateway and DNS values become empty
    // cells.
    EXPECT_EQ(page->NetModel().Rows()[1], (Row{"wan", "eth1", "DHCP", "", "", "", "", ""}));
    EXPECT_EQ(page->ControlText(CBoxFormShell::kIdOutput).rfind("设备响应>>> Err:-5 ", 0), 0u);
    // An empty body means a query; a change uses the same kind with a JSON body.
    EXPECT_TRUE(SentOfKind(KMSG_SHELL_NETWORK)[0].m_data.empty());

    // Interface replies that are not well formed leave the list empty.
    const std::string deep(5000, '[');
    // The first case starts with the two rows from above, so it also proves that a bad reply
    // clears the old list. The 5000 open brackets are invalid JSON that would also nest very
    // deeply in a recursive parser.
    for (const std::string& bad : {std::string("nope"), std::string(R"({"x":1})"), std::string(R"({"interface":{}})"), deep}) {
        page->OnShellDeviceReply(Reply(KMSG_SHELL_NETWORK, 0, bad));
        EXPECT_EQ(page->NetModel().rowCount(), 0) << bad.substr(0, 20);
    }

    const struct {
        const char* json;
        const char* state;
        // The cases run in order on one page, so this value depends on the cases before. The
        // number 1 checks the box, a missing value or the string "0" leaves it checked, and only
        // the number 0 clears it. Reordering the cases changes what is expected.
        bool checkedAfter;
    } params[] = {
        {"[", "响应错误>>> 不是有效的JSon格式", false},
        {deep.c_str(), "响应错误>>> 不是有效的JSon格式", false},
        {R"({"misc":{}})", "响应错误>>> 缺少rsn字段", false},
        {R"({"rsn":"0","misc":{}})", "响应错误>>> rsn字段类型错误", false},
        {R"({"rsn":0})", "响应错误>>> 缺少misc字段", false},
        {R"({"rsn":0,"misc":1})", "响应错误>>> misc字段类型错误", false},
        {R"({"rsn":0,"misc":{"rtv_with_almstate":1}})", "响应正常", true},
        {R"({"rsn":2,"misc":{}})", "响应正常", true}, // left as it was
        {R"({"rsn":2,"misc":{"rtv_with_almstate":"0"}})", "响应正常", true},
        {R"({"rsn":2,"misc":{"rtv_with_almstate":0}})", "响应正常", false},
    };
    for (const auto& p : params) {
        page->OnShellDeviceReply(Reply(KMSG_SHELL_PARAMS, 0, p.json));
        EXPECT_EQ(page->ControlText(CBoxFormShell::kIdParamsState), p.state) << p.json;
        EXPECT_EQ(page->IsChecked(CBoxFormShell::kIdAlmState), p.checkedAfter) << p.json;
        // The first blank line must also be the end of the output: the header is shown, but the
        // parameters JSON is not repeated below it.
        EXPECT_EQ(page->ControlText(CBoxFormShell::kIdOutput).find("\r\n\r\n") + 4,
                  page->ControlText(CBoxFormShell::kIdOutput).size());
    }
}

// The demo platform answers the network query, the switch read and write, and a command.
TEST_F(DiagShellTest, DemoPlatformAnswersThePage)
{
    Connect();
    Open();
    fake.SetKMsgScript(qvpeers::DemoPageScript(nullptr));
    page->QueryNetwork();
    ASSERT_TRUE(qvtest::WaitFor([&] { return page->NetModel().rowCount() == 2; }));
    EXPECT_EQ(page->NetModel().Rows()[0][2], "静态");
    EXPECT_EQ(page->NetModel().Rows()[1][2], "DHCP");

    page->SetChecked(CBoxFormShell::kIdAlmState, true);
    page->WriteParams();
    ASSERT_TRUE(qvtest::WaitFor([&] { return page->ControlText(CBoxFormShell::kIdParamsState) == "响应正常"; }));
    EXPECT_TRUE(page->IsChecked(CBoxFormShell::kIdAlmState));
    // Cleared so that the next wait ends on the answer to the read and not on the text left by the
    // write.
    page->SetControlText(CBoxFormShell::kIdParamsState, "");
    page->ReadParams();
    ASSERT_TRUE(qvtest::WaitFor([&] { return page->ControlText(CBoxFormShell::kIdParamsState) == "响应正常"; }));
    // The demo's answer to a read switches the box off although 1 was just written, so the demo
    // does not keep the written value.
    EXPECT_FALSE(page->IsChecked(CBoxFormShell::kIdAlmState));

    page->SetControlText(CBoxFormShell::kIdCode, "c");
    page->SetControlText(CBoxFormShell::kIdCommand, "uname -a");
    page->SetMode(1);
    page->ExecuteCommand();
    ASSERT_TRUE(qvtest::WaitFor([&] {
        return page->ControlText(CBoxFormShell::kIdOutput).find("Linux qv-gateway") != std::string::npos;
    }));
}

// A right click on the empty space below the interfaces, one of them selected before, offers
// the query alone: no change of the interface selected before.
TEST_F(DiagShellTest, RightClickBelowTheInterfacesOffersNoChange)
{
    Open();
    page->OnShellDeviceReply(Reply(KMSG_SHELL_NETWORK, 0, kNetJson));
    // The list needs a real layout: visualRect gives usable positions only once the page is shown
    // and its events are processed, and the height leaves empty space below two rows.
    page->resize(900, 700);
    page->show();
    QApplication::processEvents();
    std::vector<std::vector<int>> menus;
    // Takes the place of showing the menu: it records the entry ids, with 0 for a separator, and
    // returns null as if nothing was picked.
    qvui::CScopedPopupMenuRunner runner([&](QMenu& menu, const QPoint&) -> QAction* {
        std::vector<int> ids;
        for (QAction* a : menu.actions())
            ids.push_back(a->isSeparator() ? 0 : a->data().toInt());
        menus.push_back(ids);
        return nullptr;
    });
    QTableView* list = page->NetList();
    page->SelectRow(1);
    emit list->customContextMenuRequested(list->visualRect(list->model()->index(1, 0)).center());
    // Four pixels above the lower edge, well below the second row. Row 1 is still selected from
    // before, so a menu built from the selection alone would wrongly offer the change.
    emit list->customContextMenuRequested({10, list->viewport()->height() - 4});
    ASSERT_EQ(menus.size(), 2u);
    EXPECT_EQ(menus[0], (std::vector<int>{40000, 0, 40001}));
    EXPECT_EQ(menus[1], (std::vector<int>{40000}));
}

TEST_F(DiagShellTest, ChangeSendsOnceThenQueriesAtTheThirdTick)
{
    Connect();
    Open();
    page->OnShellDeviceReply(Reply(KMSG_SHELL_NETWORK, 0, kNetJson));
    // The index counts rows shown and not JSON entries, so 1 is wan.
    page->SelectRow(1);
    std::vector<int> ids;
    std::unique_ptr<QMenu> menu(page->BuildContextMenu());
    for (QAction* a : menu->actions())
        ids.push_back(a->isSeparator() ? 0 : a->data().toInt());
    EXPECT_EQ(ids, (std::vector<int>{40000, 0, 40001}));
    // Runs in place of the modal dialog. OnOK must be called here, as it copies the controls into
    // the interface; returning Accepted alone would leave the typed addresses behind.
    page->SetDialogRunner([](CDlgIPSet& dlg) {
        // "DHCP" in upper case is not "dhcp": the dialog opens on a static address.
        EXPECT_EQ(dlg.Protocol(), CDlgIPSet::kProtStatic);
        EXPECT_TRUE(dlg.IsAddressEnabled(CDlgIPSet::kIdIp));
        EXPECT_EQ(dlg.AddressControlText(CDlgIPSet::kIdMask), "0.0.0.0");
        dlg.SetAddressText(CDlgIPSet::kIdIp, "192.168.1.20");
        dlg.SetAddressText(CDlgIPSet::kIdMask, "255.255.255.0");
        // An address typed only in part is completed with zeros and goes out as 192.168.0.0.
        dlg.SetAddressText(CDlgIPSet::kIdDns1, "192.168");
        dlg.OnOK();
        return int(QDialog::Accepted);
    });
    qvsys::CScriptedMessageBoxes boxes({qvsys::IDYES});
    page->ModifyNetwork();
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Asked()[0].text, "本操作将导致网关设备的IP配置改变,您确认要继续吗?");
    // The mask leaves just the button set, so the icon and other flags may vary.
    EXPECT_EQ(boxes.Asked()[0].type & qvsys::MB_TYPEMASK, qvsys::MB_YESNO);
    const auto change = WaitSent(KMSG_SHELL_NETWORK);
    ASSERT_TRUE(change);
    EXPECT_EQ(change->m_data, R"({"cmd":"set","interface":[{"name":"wan","device":"eth1","prot":"static",)"
                              R"("ip":"192.168.1.20","mask":"255.255.255.0","gw":"","dns":["192.168.0.0",""]}]})");
    // The list keeps the gateway's view until it answers.
    EXPECT_EQ(page->Interfaces()[1].prot, "DHCP");
    // Ticks are called by hand to count them exactly: two after the change send nothing, the third
    // sends the query.
    page->OnTick();
    page->OnTick();
    Flush();
    EXPECT_EQ(SentOfKind(KMSG_SHELL_NETWORK).size(), 1u);
    page->OnTick();
    const auto query = WaitSent(KMSG_SHELL_NETWORK, 2);
    ASSERT_TRUE(query);
    EXPECT_TRUE(query->m_data.empty());
    // Three further ticks would be enough for another query, so the unchanged count shows that the
    // countdown runs once per change.
    page->OnTick();
    page->OnTick();
    page->OnTick();
    Flush();
    EXPECT_EQ(SentOfKind(KMSG_SHELL_NETWORK).size(), 2u);

    // With the page's own timer, shortened: the query follows on its own.
    boxes.Reply(qvsys::IDYES);
    page->SetTickInterval(5);
    page->ModifyNetwork();
    // The fourth message of this kind: change, query, second change and the query that the timer
    // sends.
    EXPECT_TRUE(WaitSent(KMSG_SHELL_NETWORK, 4));
}

TEST_F(DiagShellTest, RefusalsAndCancelsSendNothing)
{
    Connect();
    Open();
    page->OnShellDeviceReply(Reply(KMSG_SHELL_NETWORK, 0, kNetJson));
    page->SelectRow(0);
    page->BuildContextMenu()->deleteLater();
    int dialogs = 0;
    // The first run is cancelled and later ones are accepted, so only the second call gets as far
    // as the confirmation, which takes the single scripted No.
    page->SetDialogRunner([&](CDlgIPSet&) { return ++dialogs == 1 ? int(QDialog::Rejected) : int(QDialog::Accepted); });
    qvsys::CScriptedMessageBoxes boxes({qvsys::IDNO});
    page->ModifyNetwork(); // dialog cancelled
    page->ModifyNetwork(); // confirmation declined
    EXPECT_EQ(dialogs, 2);
    // The rights are checked before the dialog opens, which is why the dialog count stays at 2
    // below.
    App().m_dwRights = 0x4;
    page->ModifyNetwork();
    EXPECT_EQ(page->ControlText(CBoxFormShell::kIdOutput), "修改网关设备IP地址需要管理员权限.");
    page->WriteParams();
    EXPECT_EQ(page->ControlText(CBoxFormShell::kIdOutput), "修改网关设备参数需要管理员权限.");
    EXPECT_EQ(services.comm, (std::vector<std::string>{"界面操作|修改网关设备IP地址需要管理员权限.|show",
                                                       "界面操作|修改网关设备参数需要管理员权限.|show"}));
    EXPECT_EQ(dialogs, 2);
    // One tick more than a started countdown needs, so a cancelled change that had started one
    // would show up.
    for (int i = 0; i < 4; ++i)
        page->OnTick();
    Flush();
    EXPECT_TRUE(SentOfKind(KMSG_SHELL_NETWORK).empty());
    EXPECT_TRUE(SentOfKind(KMSG_SHELL_PARAMS).empty());

    // Link down: every operation the operator starts says so.
    link->Shutdown();
    App().m_dwRights = 0x2;
    page->QueryNetwork();
    page->ReadParams();
    page->ExecuteCommand();
    page->ExecuteScript();
    // One declined confirmation plus one box for each of the four operations on the dead link.
    EXPECT_EQ(boxes.Count(), 5u);
    EXPECT_EQ(boxes.LastText(), "网络断线");
}

TEST_F(DiagShellTest, AddressDialogTakesAndGivesAddresses)
{
    EXPECT_EQ(CDlgIPSet::ParseAddress(""), 0u);
    // The first number goes into the highest byte: 10, 1, 2, 3 become 0A, 01, 02, 03.
    EXPECT_EQ(CDlgIPSet::ParseAddress("10.1.2.3"), 0x0A010203u);
    // Too few parts, too many, a part above 255, letters and an empty part all give the same
    // all-ones value.
    for (const char* bad : {"10.1.2", "10.1.2.3.4", "1.2.3.256", "a.b.c.d", "1..2.3"})
        EXPECT_EQ(CDlgIPSet::ParseAddress(bad), 0xFFFFFFFFu) << bad;
    // Zero stands for no address in both directions, so an empty field stays empty when it is read
    // and written back.
    EXPECT_EQ(CDlgIPSet::AddressText(0), "");
    EXPECT_EQ(CDlgIPSet::AddressText(0xC0A80001u), "192.168.0.1");

    TNetInterface nic{"lan", "br-lan", "dhcp", "x", "", "10.0.0.254", "", ""};
    CDlgIPSet dlg(nic);
    EXPECT_EQ(dlg.Protocol(), CDlgIPSet::kProtDhcp);
    EXPECT_FALSE(dlg.IsAddressEnabled(CDlgIPSet::kIdGw));
    // The text "x" does not parse, so the control shows the all-ones value as an address.
    EXPECT_EQ(dlg.AddressControlText(CDlgIPSet::kIdIp), "255.255.255.255");
    dlg.SetProtocol(CDlgIPSet::kProtStatic);
    EXPECT_TRUE(dlg.IsAddressEnabled(CDlgIPSet::kIdGw));
    dlg.SetProtocol(CDlgIPSet::kProtDhcp);
    dlg.SetAddressText(CDlgIPSet::kIdGw, "0.0.0.0");
    // The dialog writes into the nic it was given, even from controls that DHCP has disabled. The
    // zero gateway comes back as empty text, while name and device stay untouched.
    dlg.OnOK();
    EXPECT_EQ(nic.prot, "dhcp");
    EXPECT_EQ(nic.ip, "255.255.255.255");
    EXPECT_EQ(nic.gw, "");
    EXPECT_EQ(nic.name, "lan");
    EXPECT_EQ(nic.device, "br-lan");
}

} // namespace
