// The kind-2 customer logon dialog and its gateway picker, headless, with a fake plug-in
// and the platform logon against the fake platform over loopback.
#include "common/sys/FakeClock.h"
#include "common/sys/ScriptedMessageBoxes.h"
#include "common/text/qt/QtText.h"
#include "porthub/channels/customer/DlgBoXBoxSelect.h"
#include "porthub/channels/customer/DlgLogonKelmaro.h"
#include "porthub/channels/customer/DlgLogonVelsor.h"
#include "porthub/channels/customer/ExStartModule.h"
#include "porthub/core/links/RMClientWnd.h"
#include "porthub/core/model/PortHubState.h"
#include "porthub/core/shell/ModalRunner.h"
#include "testpeers/FakePlatform.h"
#include "tests/support/BuiltFile.h"
#include "tests/support/DialogKeys.h"
#include "tests/support/KeyTyping.h"
#include "tests/support/TestClock.h"
#include "tests/support/TestSupport.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>

namespace qvporthub {
namespace {

// Builds a successful gateway reply with numbered entries. For count 2 it holds SN0/Box0 and
// SN1/Box1, each with the description "Line"; the comma goes before every element but the first.
std::string GatewayJson(int count)
{
    std::string json = R"({"__sys__":{"status":1},"SNList":[)";
    for (int i = 0; i < count; ++i)
        json += (i ? "," : "") + std::string(R"({"SN":"SN)") + std::to_string(i) + R"(","name":"Box)" +
                std::to_string(i) + R"(","desc":"Line")" + "}";
    return json + "]}";
}

// Sets up the whole chain for each test: fake platform, program state, fake kind-2 plug-in,
// session and dialog. Tests steer the plug-in through environment variables, which they may change
// between two calls, and read what it was asked from calls.txt.
class KelmaroLogon : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to come first, because the token reply built further down carries the port the
        // platform listens on.
        ASSERT_TRUE(platform.Start());
        InstallPortHubApp(&state);
        state.SetExeDir(dir.path());
        ASSERT_EQ(plugin.Load(std::filesystem::path(QV_TEST_BINARY_DIR) / "fake_plugin_full.so", 2), 0);
        ::setenv("FAKE_PLUGIN_LOG", (dir.path() / "calls.txt").c_str(), 1);
        ::setenv("FAKE_PLUGIN_LIST", GatewayJson(35).c_str(), 1);
        // The server entry names its port, so the logon goes to the fake platform and not to the
        // dialog's default plug-in port.
        const std::string token = R"({"__sys__":{"status":1},"token":"TK","ServerList":["127.0.0.1:)" +
                                  std::to_string(platform.Port()) + R"("]})";
        ::setenv("FAKE_PLUGIN_TOKEN", token.c_str(), 1);
        session.Create();
        // Built last, since it keeps references to the session and the plug-in and looks for its
        // settings in the program folder.
        dlg = std::make_unique<CDlgLogonKelmaro>(session, plugin, dir.path());
    }
    void TearDown() override
    {
        // The dialog goes while the session still exists, because its destructor withdraws it as
        // observer from that session.
        dlg.reset();
        session.Shutdown();
        InstallPortHubApp(nullptr);
        for (const char* name : {"FAKE_PLUGIN_LOG", "FAKE_PLUGIN_LIST", "FAKE_PLUGIN_TOKEN", "FAKE_PLUGIN_FAIL"})
            ::unsetenv(name);
    }
    QLineEdit* Edit(int id) { return static_cast<QLineEdit*>(dlg->Control(id)); }
    QComboBox* Combo(int id) { return static_cast<QComboBox*>(dlg->Control(id)); }
    // Searches for a part of a line, as log lines begin with a time and may end in a repeat count.
    bool HasLine(const std::string& text)
    {
        for (const auto& line : dlg->LogLines())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    // Brings the dialog to the state most tests start from: code entered and the gateways fetched.
    // User and password stay as the dialog offered them.
    void LogOnToPlugin()
    {
        Edit(CDlgLogonKelmaro::kIdCode)->setText(QStringLiteral("123456"));
        dlg->OnLogon();
    }

    // First: put back and gone only after everything below that reads it.
    qvtest::TestClock testClock;
    qvtest::TempDir dir;
    qvpeers::CFakePlatform platform;
    CPortHubState state;
    CExStartModule plugin;
    CRMClientWnd session;
    std::unique_ptr<CDlgLogonKelmaro> dlg;
};

TEST_F(KelmaroLogon, OpensWithDefaultsAndPluginSettings)
{
    EXPECT_EQ(qvtext::QStringToGbk(Edit(CDlgLogonKelmaro::kIdUser)->text()), "admin");
    EXPECT_EQ(qvtext::QStringToGbk(Edit(CDlgLogonKelmaro::kIdPassword)->text()), "Tarvisko_7351");
    EXPECT_EQ(Combo(CDlgLogonKelmaro::kIdKind)->currentData().toInt(), 7);
    EXPECT_FALSE(dlg->Control(CDlgLogonKelmaro::kIdStart)->isEnabled());
    // No settings file exists yet, so the port is the built-in default. This differs from a file
    // without a port, which gives 0 below.
    EXPECT_EQ(dlg->PluginPort(), 6181);
    // A settings file whose root has no port: port 0.
    std::ofstream(dir.path() / "QVPHExKelmaro.xml") << "<root addr=\"10.1.1.1\"/>";
    std::ofstream(dir.path() / "QVPortHub.ini") << "[Settings]\r\nCustomerDefaultPassword=Other_1\r\n";
    // A second dialog is needed: the fixture's one was built before these files were written and
    // keeps its values.
    CDlgLogonKelmaro other(session, plugin, dir.path());
    EXPECT_EQ(other.PluginHost(), "10.1.1.1");
    EXPECT_EQ(other.PluginPort(), 0);
    EXPECT_EQ(qvtext::QStringToGbk(static_cast<QLineEdit*>(other.Control(CDlgLogonKelmaro::kIdPassword))->text()),
              "Other_1");
}

TEST_F(KelmaroLogon, CodeRequestRestsThirtySeconds)
{
    qvsys::CScriptedMessageBoxes boxes;
    // With the password empty the request must stop at the message box; the later call with "pw"
    // is the one that reaches the plug-in.
    Edit(CDlgLogonKelmaro::kIdPassword)->clear();
    dlg->OnGetCode();
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.LastText(), "用户名或密码不能为空.");
    Edit(CDlgLogonKelmaro::kIdPassword)->setText(QStringLiteral("pw"));
    dlg->OnGetCode();
    EXPECT_EQ(state.m_nEdition, 2);
    EXPECT_FALSE(dlg->Control(CDlgLogonKelmaro::kIdGetCode)->isEnabled());
    // The text comes from the plug-in's own output, so finding it shows that the dialog passes it
    // on to the log list.
    EXPECT_TRUE(HasLine("sms sent"));
}

TEST_F(KelmaroLogon, ThirtyFiveGatewaysOfferThirtyThreeAndTheHint)
{
    LogOnToPlugin();
    EXPECT_EQ(dlg->Gateways().size(), 35u);
    QComboBox* combo = Combo(CDlgLogonKelmaro::kIdGateway);
    // 33 gateways, SN0 to SN32 at index 0 to 32, and the hint as the last item at index 33. The
    // other two are reachable through the picker alone.
    ASSERT_EQ(combo->count(), 34);
    EXPECT_EQ(qvtext::QStringToGbk(combo->itemText(0)), "Box0 Line {SN0}");
    EXPECT_EQ(qvtext::QStringToGbk(combo->itemText(33)), "更多设备未显示,请点击过滤选择按钮...");
    EXPECT_FALSE(dlg->Control(CDlgLogonKelmaro::kIdLogon)->isEnabled());
    // The hint can be selected like a gateway, but it stands for none, so starting with it must
    // give the message and not a logon.
    combo->setCurrentIndex(33);
    dlg->OnStart();
    EXPECT_TRUE(HasLine("请先登录获取设备列表 或 选择有效的网关设备"));

    // The picker shows all 35 and filters across the joined fields, letters in any case.
    CScopedModalRunner runner([](QDialog& d) {
        auto& picker = dynamic_cast<CDlgBoXBoxSelect&>(d);
        EXPECT_EQ(picker.List()->topLevelItemCount(), 35);
        // The blanks are trimmed and case is ignored. "sn34box" spans the end of the SN and the
        // start of the name in the joined text "SN34Box34Line", so a search field by field would
        // find nothing.
        picker.FindEdit()->setText(QStringLiteral(" sn34box "));
        picker.OnFilter();
        EXPECT_EQ(picker.List()->topLevelItemCount(), 1);
        picker.List()->topLevelItem(0)->setSelected(true);
        picker.OnListDoubleClick();
        // The double click has already ended the picker; its result is handed back as that of the
        // modal run, so OnFilter sees an accepted choice.
        return picker.result();
    });
    dlg->OnFilter();
    // The pick replaces the combo's items, hint included, so a gateway beyond the first 33 can be
    // started.
    ASSERT_EQ(combo->count(), 1);
    EXPECT_EQ(qvtext::QStringToGbk(combo->itemText(0)), "Box34 Line {SN34}");
    // Read after the picker is gone: the filter text outlives the dialog, and it is kept trimmed.
    EXPECT_EQ(CDlgBoXBoxSelect::LastFilter(), "sn34box");
}

TEST_F(KelmaroLogon, StartLogsOnAndReportsTheCustomerLogon)
{
    LogOnToPlugin();
    Combo(CDlgLogonKelmaro::kIdGateway)->setCurrentIndex(2);
    // Index 2 of the kinds is "TCPClient" with the value 1, which m_nKind must show below; the
    // gateway's index 2 is SN2.
    Combo(CDlgLogonKelmaro::kIdKind)->setCurrentIndex(2);
    dlg->OnStart();
    EXPECT_EQ(dlg->Token(), "TK");
    // The dialog is registered by the time OnStart returns, while the logon's result arrives
    // later. The start button is off in between, so a second start cannot be clicked.
    EXPECT_EQ(session.m_pCustomerObserver, dlg.get());
    EXPECT_FALSE(dlg->Control(CDlgLogonKelmaro::kIdStart)->isEnabled());
    ASSERT_TRUE(qvtest::WaitFor([&] { return dlg->result() == QDialog::Accepted; }));
    // Accepting must also withdraw the dialog, or the session would keep a pointer to a finished
    // observer.
    EXPECT_EQ(session.m_pCustomerObserver, nullptr);
    EXPECT_EQ(dlg->m_strSn, "SN2");
    EXPECT_EQ(dlg->m_nKind, 1);
    EXPECT_EQ(state.m_bCustomerLogged, 1);
    EXPECT_EQ(state.m_strCustomerSn, "SN2");
    EXPECT_EQ(state.m_strCustomerUser, "admin");
    const std::string calls = qvtest::ReadFileBytes(dir.path() / "calls.txt");
    // The plug-in must get its arguments in the order settings file, user, password, code, SN,
    // with the code as typed before the gateways were fetched.
    EXPECT_NE(calls.find("GetToken2 " + (dir.path() / "QVPHExKelmaro.xml").string() + " admin Tarvisko_7351 123456 SN2"),
              std::string::npos);
    // The successful platform logon is reported back to the plug-in as event 1 with the gateway
    // and user it belongs to.
    EXPECT_NE(calls.find("AddLog 1 SN2 admin"), std::string::npos);
    ASSERT_TRUE(platform.LastLogon().has_value());
}

// While the platform accepts and closes at once, the session redials as after a failed
// attempt and the dialog's log keeps each line of the round once, with its count.
TEST_F(KelmaroLogon, PlatformThatClosesAtOnceShowsEachLineOnceWithItsCount)
{
    qvsys::CFakeClock& clock = testClock.Fake(1700000000);
    platform.RefuseConnections(-1);
    LogOnToPlugin();
    // How often the log showed a line holding this text ("(xN)" counts), and on how many lines.
    const auto shown = [&](const std::string& part) {
        // first adds up the showings and second counts the lines: a single line ending in "(x4)"
        // gives {4, 1}, four separate lines would give {4, 4}.
        std::pair<std::size_t, std::size_t> n{0, 0};
        for (const std::string& l : dlg->LogLines()) {
            if (l.find(part) == std::string::npos)
                continue;
            const std::size_t at = l.rfind(" (x");
            // " (x" is three characters long, so the number starts at at + 3; stoul stops at the
            // closing bracket. A line without a count was shown once.
            n.first += at == std::string::npos ? 1 : std::stoul(l.substr(at + 3));
            ++n.second;
        }
        return n;
    };
    // Each attempt is let run to its end (accepted, closed, reported) before time moves.
    const auto settled = [&] {
        // Taken once, before the wait: the platform must have accepted just as many connections
        // and the log must show as many closings. Without this wait, the clock could move on while
        // an attempt is still open and the counts would vary from run to run.
        const std::size_t attempts = shown("尝试连接服务器").first;
        return qvtest::WaitFor([&] {
            return platform.AcceptCount() == static_cast<int>(attempts) && shown("服务器关闭连接").first == attempts;
        });
    };
    // Makes the first attempt itself, at 0 s, before the clock is moved.
    dlg->OnStart();
    ASSERT_EQ(session.m_pCustomerObserver, dlg.get());
    ASSERT_TRUE(settled());
    // 300 steps of 100 ms make 30 s. The session's timer handler is called by hand after each
    // step, so the redials depend on the fake clock and not on how fast the test runs.
    for (int tenth = 1; tenth <= 300; ++tenth) {
        clock.Advance(100);
        session.OnTimer(CRMClientWnd::kTimerId);
        ASSERT_TRUE(settled()) << tenth;
    }
    // At 0, 10, 20 and 30 s.
    EXPECT_EQ(platform.AcceptCount(), 4);
    EXPECT_EQ(shown("尝试连接服务器"), std::make_pair(std::size_t{4}, std::size_t{1}));
    EXPECT_EQ(shown("服务器关闭连接"), std::make_pair(std::size_t{4}, std::size_t{1}));
    // Bounds the whole list, so other lines of the round may not pile up with each redial either.
    EXPECT_LE(dlg->LogLines().size(), 8u);
    EXPECT_NE(dlg->result(), QDialog::Accepted);
}

TEST_F(KelmaroLogon, NoServerOrNoTokenStartsNoLogon)
{
    // The gateways are fetched once; each case below then changes only what the plug-in answers to
    // the token request.
    LogOnToPlugin();
    ::setenv("FAKE_PLUGIN_TOKEN", R"({"__sys__":{"status":1},"token":"TK","ServerList":["h:0"]})", 1);
    // "h:0" is dropped for its port 0, which leaves no server although a token is present.
    dlg->OnStart();
    EXPECT_TRUE(HasLine("编程服务器列表获取失败!"));
    ::setenv("FAKE_PLUGIN_TOKEN", R"({"__sys__":{"status":1},"ServerList":["h:1"]})", 1);
    // The reverse case: "h:1" is a usable server, but the reply has no token.
    dlg->OnStart();
    EXPECT_TRUE(HasLine("鉴权失败!"));
    ::setenv("FAKE_PLUGIN_FAIL", "GetToken2", 1);
    // Here the call itself fails, and the plug-in's own log text must still reach the list.
    dlg->OnStart();
    EXPECT_TRUE(HasLine("token failed"));
    // None of the three attempts may leave the dialog registered, as no logon is under way that
    // could report to it.
    EXPECT_EQ(session.m_pCustomerObserver, nullptr);
}

TEST_F(KelmaroLogon, ClosingWithdrawsTheObserver)
{
    // Registered by hand, as a start would do it, so closing can be tested without a logon.
    session.m_pCustomerObserver = dlg.get();
    dlg->close();
    EXPECT_EQ(session.m_pCustomerObserver, nullptr);
    EXPECT_EQ(dlg->result(), QDialog::Rejected);
    // A refused logon keeps the dialog open, outside unattended mode.
    auto again = std::make_unique<CDlgLogonKelmaro>(session, plugin, dir.path());
    session.m_pCustomerObserver = again.get();
    // Calls the observer's method directly with a code other than 0, standing in for the session's
    // report of a refusal. The text goes to the status field unchanged.
    again->OnPlatformLogonResult(5, "登录失败! 原因:x[5]");
    EXPECT_EQ(session.m_pCustomerObserver, again.get());
    EXPECT_EQ(qvtext::QStringToGbk(static_cast<QLineEdit*>(again->Control(CDlgLogonKelmaro::kIdStatus))->text()),
              "登录失败! 原因:x[5]");
    // Destroyed without being closed first, so the destructor alone has to withdraw it.
    again.reset();
    EXPECT_EQ(session.m_pCustomerObserver, nullptr);
}

// The first keys typed into an opened customer logon land in the field still to fill: the
// verification code, as user and password come filled; the kind-1 question's serial number.
TEST_F(KelmaroLogon, FirstKeysLandInTheFieldStillToFill)
{
    // The dialog has to be shown before typing, because the keys go to whichever field has the
    // focus in the open window.
    dlg->show();
    ASSERT_TRUE(qvtest::TypeIntoWindow(*dlg, "123456"));
    EXPECT_EQ(Edit(CDlgLogonKelmaro::kIdCode)->text(), "123456");
    // The user field must be unchanged, which shows that no key landed there on the way to the
    // code field.
    EXPECT_EQ(qvtext::QStringToGbk(Edit(CDlgLogonKelmaro::kIdUser)->text()), "admin");

    CDlgLogonVelsor velsor;
    velsor.show();
    ASSERT_TRUE(qvtest::TypeIntoWindow(velsor, "QV1"));
    // Called directly to have the typed text copied into m_strSn, which stays empty until the
    // dialog is accepted.
    velsor.accept();
    EXPECT_EQ(velsor.m_strSn, "QV1");
}

// Keys in the customer dialogs: the kind-2 logon answers neither Return nor Escape (it ends by
// its buttons and its close box); its gateway picker ignores Return and Escape cancels it; the
// kind-1 question's Return presses 确定 and Escape cancels.
TEST_F(KelmaroLogon, ReturnAndEscapeAsEachDialogAnswersThem)
{
    const std::vector<TGatewayEntry> gateways = {{"QV1", "one", "first", "QV1 one first"}};
    // Each case holds a maker, so every dialog is built fresh for its keys. The text names the
    // button Return presses, with an empty one for none; the false in the first case marks the
    // dialog that Escape must leave open.
    const std::vector<qvtest::TDialogKeysCase> cases = {
        {"kind-2 logon", [&] { return std::make_unique<CDlgLogonKelmaro>(session, plugin, dir.path()); }, QString(),
         false},
        {"gateway picker", [&] { return std::make_unique<CDlgBoXBoxSelect>(gateways); }, QString()},
        {"kind-1 question", [] { return std::make_unique<CDlgLogonVelsor>(); }, qvtext::GbkToQString("确定")},
    };
    for (const auto& c : cases)
        qvtest::ExpectDialogKeys(c);
}

} // namespace
} // namespace qvporthub
