/*
 * Drives the logon dialog through its own controls against a scripted link, so a test decides when
 * a logon is answered and how. The fixture installs an application state with one network adapter
 * and a fresh folder that holds the ini file. A test opens a dialog, fills its fields and clicks;
 * StartLogon records the logon and keeps the dialog as waiter, and Answer then calls straight back
 * into it. Link, state and folder are shared by the dialogs of one test, so logons, history and
 * settings carry over from one dialog to the next.
 */
#include "common/sys/ScriptedMessageBoxes.h"
#include "common/text/qt/QtText.h"
#include "console/model/UserPrefs.h"
#include "console/model/VQAppState.h"
#include "console/platform/ConsoleIni.h"
#include "console/shell/RMLogonDlg.h"
#include "tests/support/KeyTyping.h"
#include "tests/support/TestSupport.h"

#include <QComboBox>
#include <QCheckBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace qvconsole;

namespace {

// A link that records logons and answers when the test says so.
class CScriptedLink : public ILogonLink {
public:
    // There is room for one waiter, so a later start takes the place of an earlier one. The number
    // returned is the count of logons so far: the first gets 1, and 0 never occurs.
    std::uint64_t StartLogon(const TLogonStart& logon, ILogonWaiter* waiter) override
    {
        starts.push_back(logon);
        m_waiter = waiter;
        return starts.size();
    }
    void CancelWait(ILogonWaiter* waiter) override
    {
        // A dialog can only withdraw itself. If another one has become the waiter meanwhile, its
        // wait stays untouched.
        if (m_waiter == waiter)
            m_waiter = nullptr;
    }
    bool IsWaiting(const ILogonWaiter* waiter) const override
    {
        // The null test matters while the link is idle: m_waiter is null then, and a null argument
        // would otherwise count as waiting.
        return waiter && m_waiter == waiter;
    }
    bool IsConnected() const override { return true; }

    void Answer(std::int32_t code, const std::string& text)
    {
        ILogonWaiter* w = m_waiter;
        // A failed ASSERT leaves only this function; the calling test runs on with its next line.
        ASSERT_NE(w, nullptr);
        // The waiter is dropped before the callback, so IsWaiting is already false inside
        // OnLogonResult, and a logon started from there would keep its new waiter.
        m_waiter = nullptr;
        w->OnLogonResult(code, text);
    }
    ILogonWaiter* Waiter() const { return m_waiter; }

    std::vector<TLogonStart> starts;

private:
    ILogonWaiter* m_waiter = nullptr;
};

std::string ReadFile(const std::filesystem::path& p)
{
    // Binary mode keeps the "\r\n" pairs as they are stored, which the byte-for-byte comparison of
    // the ini needs. A file that can't be opened reads as an empty string.
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class RMLogonDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        state.SetAppDir(dir.path());
        state.m_strServer = "pub.host";
        state.m_pUserPrefs = std::make_unique<TUserPrefs>();
        TLocalAdapter adapter;
        adapter.m_strMac = "0A-1B-2C-3D-4E-5F";
        adapter.m_strIp = "10.0.0.9";
        state.m_lstAdapters.push_back(adapter);
        // From here on the application state points into the fixture, so it must be taken out
        // again before the fixture goes.
        InstallApp(&state);
        iniFile = dir.path() / CConsoleIni::kFileName;
    }
    // Runs after the dialogs local to a test are gone and before the fixture's members are
    // destroyed, so no dialog loses its state and no pointer to a dead one stays installed.
    void TearDown() override { InstallApp(nullptr); }

    std::unique_ptr<CRMLogonDlg> Open()
    {
        // The dialog is shown, not executed, so Open returns at once and the outcome is read later
        // from result(). The ini may be absent; if an earlier dialog or the test wrote one, this
        // dialog starts from it.
        auto dlg = std::make_unique<CRMLogonDlg>(link, iniFile);
        dlg->show();
        return dlg;
    }
    // Leaves both ports, the follow mode and the check box as the dialog set them, so a test sets
    // these itself where they matter.
    static void Fill(CRMLogonDlg& dlg, const std::string& server, const std::string& ent,
                     const std::string& user, const std::string& password = "pw")
    {
        dlg.SetControlText(CRMLogonDlg::kIdServer, server);
        dlg.SetControlText(CRMLogonDlg::kIdEnt, ent);
        dlg.SetControlText(CRMLogonDlg::kIdUser, user);
        dlg.SetControlText(CRMLogonDlg::kIdPassword, password);
    }
    static QPushButton* Button(CRMLogonDlg& dlg, int id)
    {
        // The cast gives null if the id belongs to another kind of control, and the callers use
        // the result without a check.
        return qobject_cast<QPushButton*>(dlg.Control(id));
    }
    static QComboBox* Combo(CRMLogonDlg& dlg, int id)
    {
        return qobject_cast<QComboBox*>(dlg.Control(id));
    }

    // Members are destroyed from the bottom up, so the folder outlives the state and the link that
    // are used with it.
    qvtest::TempDir dir;
    CVQAppState state;
    std::filesystem::path iniFile;
    CScriptedLink link;
};

TEST_F(RMLogonDlgTest, OpensWithDefaultsAndTheTextsOfTheDialog)
{
    // No ini exists yet, so the server comes from the state's m_strServer and the other values are
    // the dialog's own defaults.
    auto dlg = Open();
    EXPECT_EQ(qvtext::QStringToGbk(dlg->windowTitle()), "登录");
    EXPECT_EQ(dlg->ControlText(CRMLogonDlg::kIdServer), "pub.host");
    EXPECT_EQ(dlg->ControlText(CRMLogonDlg::kIdPort1), "6180");
    EXPECT_EQ(dlg->ControlText(CRMLogonDlg::kIdPort), "6181");
    EXPECT_EQ(dlg->ControlText(CRMLogonDlg::kIdEnt), "Root");
    EXPECT_EQ(dlg->ControlText(CRMLogonDlg::kIdUser), "admin");
    EXPECT_EQ(dlg->ControlText(CRMLogonDlg::kIdRecent), "选择使用过的登录信息...");
    EXPECT_EQ(dlg->ControlText(CRMLogonDlg::kIdGroupHelp), "何谓\"EID组\"?");
    EXPECT_EQ(dlg->ControlText(CRMLogonDlg::kIdLogon), "登录");
    EXPECT_EQ(dlg->ControlText(CRMLogonDlg::kIdCancel), "取消");
    QComboBox* modes = Combo(*dlg, CRMLogonDlg::kIdRegistMode);
    ASSERT_EQ(modes->count(), 3);
    EXPECT_EQ(qvtext::QStringToGbk(modes->itemText(1)), "打开设备时开始关注(服务器v1.8.1支持)");
    EXPECT_EQ(modes->currentIndex(), 0);
    EXPECT_TRUE(dlg->TimerRunning());
}

TEST_F(RMLogonDlgTest, FollowModeOutsideTheListSelectsOne)
{
    // The list has the indexes 0 to 2. A stored 2 or 0 is taken as it is, while 5 and -1, beyond
    // either end, both fall back to 1 and not to the 0 that applies when nothing is stored.
    const std::vector<std::pair<std::string, int>> cases = {
        {"2", 2}, {"5", 1}, {"-1", 1}, {"0", 0}};
    for (const auto& [stored, expected] : cases) {
        // Truncating makes each case replace the one before. The stream is a temporary that closes
        // at the end of the statement, so the text is on disk before Open reads it.
        std::ofstream(iniFile, std::ios::trunc) << "[Logon]\r\nRegistMode=" << stored << "\r\n";
        auto dlg = Open();
        EXPECT_EQ(Combo(*dlg, CRMLogonDlg::kIdRegistMode)->currentIndex(), expected) << stored;
    }
}

TEST_F(RMLogonDlgTest, EmptyFieldsAreRefusedWithTheirMessages)
{
    struct Case {
        std::string server, ent, user, message;
    };
    // Each case spoils one field. Blanks and tabs count as empty, so "  " is refused as a server
    // just as "" is refused as a user.
    const std::vector<Case> cases = {
        {"  ", "G", "u", "服务器地址不能为空!"},
        {"h", " \t", "u", "应用名称不能为空!"},
        {"h", "G", "", "用户名不能为空!"},
    };
    for (const auto& c : cases) {
        // Made anew for each case, so the count of 1 below belongs to this click alone.
        qvsys::CScriptedMessageBoxes boxes;
        auto dlg = Open();
        Fill(*dlg, c.server, c.ent, c.user);
        Button(*dlg, CRMLogonDlg::kIdLogon)->click();
        ASSERT_EQ(boxes.Count(), 1u) << c.message;
        EXPECT_EQ(boxes.Asked()[0].text, c.message);
        EXPECT_EQ(boxes.Asked()[0].caption, "错误参数");
        EXPECT_TRUE(link.starts.empty());
        EXPECT_TRUE(Button(*dlg, CRMLogonDlg::kIdLogon)->isEnabled());
    }
    // The registration buttons need a server too.
    qvsys::CScriptedMessageBoxes boxes;
    int opened = 0;
    auto dlg = Open();
    // Both callbacks raise the same counter, so one check at the end shows that neither
    // registration dialog was opened.
    dlg->SetAdminDialogs({[&](const std::string&, int, QWidget*) { ++opened; },
                          [&](const std::string&, int, QWidget*) { ++opened; }, {}});
    // The field opens with "pub.host" from the state, so it has to be emptied by hand.
    dlg->SetControlText(CRMLogonDlg::kIdServer, "");
    Button(*dlg, CRMLogonDlg::kIdRegisterGroup)->click();
    Button(*dlg, CRMLogonDlg::kIdRegisterAccount)->click();
    EXPECT_EQ(boxes.Count(), 2u);
    EXPECT_EQ(opened, 0);
}

TEST_F(RMLogonDlgTest, RefusedLogonShowsTheReasonAndStaysOpen)
{
    auto dlg = Open();
    // Every text is padded to show that blanks around it are cut before the logon, the password's
    // included: " secret " reaches the link as "secret".
    Fill(*dlg, " 10.2.3.4 ", " 组A ", " 用户 ", " secret ");
    // The two ports part ways: kIdPort travels to the link as m_nPort (7001), kIdPort1 ends up in
    // the state's m_nServerPort1 (7000).
    dlg->SetControlText(CRMLogonDlg::kIdPort, "7001");
    dlg->SetControlText(CRMLogonDlg::kIdPort1, "7000");
    Combo(*dlg, CRMLogonDlg::kIdRegistMode)->setCurrentIndex(2);
    Button(*dlg, CRMLogonDlg::kIdLogon)->click();

    ASSERT_EQ(link.starts.size(), 1u);
    // A reference into the vector, valid only until another logon is recorded.
    const TLogonStart& s = link.starts[0];
    EXPECT_EQ(s.m_strHost, "10.2.3.4");
    EXPECT_EQ(s.m_nPort, 7001);
    EXPECT_EQ(s.m_strEnt, "组A");
    EXPECT_EQ(s.m_strUser, "用户");
    EXPECT_EQ(s.m_strPassword, "secret");
    EXPECT_EQ(s.m_nRegistMode, 2);
    // The state takes over the port and the follow mode with the click, before any answer has
    // come.
    EXPECT_EQ(state.m_nServerPort1, 7000);
    EXPECT_EQ(state.m_nRegistMode, 2);
    EXPECT_FALSE(Button(*dlg, CRMLogonDlg::kIdLogon)->isEnabled());

    // The link's log lines reach the status field while the dialog waits.
    dlg->OnLinkLogText("连接成功!");
    EXPECT_EQ(dlg->ControlText(CRMLogonDlg::kIdStatus), "连接成功!");

    link.Answer(1, "登录失败! 原因:密码错误[1]");
    EXPECT_EQ(dlg->ControlText(CRMLogonDlg::kIdStatus), "登录失败! 原因:密码错误[1]");
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_TRUE(Button(*dlg, CRMLogonDlg::kIdLogon)->isEnabled());
    EXPECT_TRUE(dlg->TimerRunning());
    // The settings are written only for an accepted logon, so a refused one leaves no file behind.
    EXPECT_FALSE(std::filesystem::exists(iniFile));
}

TEST_F(RMLogonDlgTest, AcceptedLogonWritesTheSevenKeysButNotThePassword)
{
    state.m_pUserPrefs->AddRecent("old", 1, "e", "a", "p");
    // Resets the mark so that the entry added by hand does not pass for a change still to be
    // saved.
    state.m_pUserPrefs->m_bHistoryChanged = 0;
    auto dlg = Open();
    Fill(*dlg, "srv.example", "EidGroup", "operator", "TopSecret99");
    Combo(*dlg, CRMLogonDlg::kIdRegistMode)->setCurrentIndex(1);
    Button(*dlg, CRMLogonDlg::kIdLogon)->click();
    // The answer runs the dialog's callback before it returns, so the checks below need no
    // waiting.
    link.Answer(0, "登录成功!");

    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_FALSE(dlg->TimerRunning());
    const std::string bytes = ReadFile(iniFile);
    // Comparing the whole file fixes the order of the keys and the line ends and rules out any
    // extra key. The ports are the defaults, since Fill leaves them alone, and Recent=0 stands for
    // the unticked box.
    EXPECT_EQ(bytes, "[Logon]\r\nIpAddr=srv.example\r\nIpPort1=6180\r\nIpPort2=6181\r\n"
                     "Ent=EidGroup\r\nUser=operator\r\nRecent=0\r\nRegistMode=1\r\n");
    EXPECT_EQ(bytes.find("TopSecret99"), std::string::npos);
    // Not asked to keep it: the history is left alone.
    EXPECT_EQ(state.m_pUserPrefs->m_lstRecent.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / TUserPrefs::kRecentFileName));
}

TEST_F(RMLogonDlgTest, AcceptedLogonKeptInTheHistoryWhenAsked)
{
    auto dlg = Open();
    Fill(*dlg, "srv", "G", "u", "pw1");
    qobject_cast<QCheckBox*>(dlg->Control(CRMLogonDlg::kIdKeepRecent))->setChecked(true);
    Button(*dlg, CRMLogonDlg::kIdLogon)->click();
    link.Answer(0, "登录成功!");

    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_NE(ReadFile(iniFile).find("Recent=1"), std::string::npos);
    ASSERT_EQ(state.m_pUserPrefs->m_lstRecent.size(), 1u);
    // The history carries the MAC address of the adapter that SetUp put into the state.
    EXPECT_EQ(state.m_pUserPrefs->m_strMacId, "0A-1B-2C-3D-4E-5F");
    // Already back to 0 after the logon: the new entry has been stored and nothing is left to
    // save.
    EXPECT_EQ(state.m_pUserPrefs->m_bHistoryChanged, 0);

    // The next dialog offers it; choosing it fills the password too.
    state.m_pUserPrefs->m_lstRecent.clear();
    // The list in memory was emptied first, so an entry that comes back can only have been read
    // from the file.
    state.m_pUserPrefs->LoadRecent();
    ASSERT_EQ(state.m_pUserPrefs->m_lstRecent.size(), 1u);
    auto next = Open();
    QComboBox* recent = Combo(*next, CRMLogonDlg::kIdRecent);
    // Row 0 is the prompt and the history starts at row 1, so one entry makes two rows.
    ASSERT_EQ(recent->count(), 2);
    EXPECT_EQ(qvtext::QStringToGbk(recent->itemText(1)), "地址:srv:6181 账号:G.u");
    // Emptied so that "pw1" below can only have come from the chosen entry.
    next->SetControlText(CRMLogonDlg::kIdPassword, "");
    next->OnRecentSelected(1);
    EXPECT_EQ(next->ControlText(CRMLogonDlg::kIdPassword), "pw1");
    EXPECT_EQ(next->ControlText(CRMLogonDlg::kIdServer), "srv");

    // Clearing empties the list and the stored history at once.
    Button(*next, CRMLogonDlg::kIdClearRecent)->click();
    EXPECT_EQ(recent->count(), 1);
    EXPECT_EQ(recent->currentIndex(), 0);
    EXPECT_TRUE(state.m_pUserPrefs->m_lstRecent.empty());
    // A new object shares no memory with the state's list, so an empty result means the stored
    // history is gone as well.
    TUserPrefs reloaded;
    reloaded.LoadRecent();
    EXPECT_TRUE(reloaded.m_lstRecent.empty());
}

TEST_F(RMLogonDlgTest, LogonButtonReturnsAfterThirtySecondsWithoutAnswer)
{
    auto dlg = Open();
    Fill(*dlg, "h", "G", "u");
    QPushButton* logon = Button(*dlg, CRMLogonDlg::kIdLogon);
    logon->click();
    logon->click(); // disabled: no second logon
    EXPECT_EQ(link.starts.size(), 1u);
    // Ticks are fed by hand instead of waiting in real time. One short of kLogonWaitTicks must
    // still leave the button disabled; the next one brings it back.
    for (int i = 0; i < CRMLogonDlg::kLogonWaitTicks - 1; ++i)
        dlg->OnTimerTick();
    EXPECT_FALSE(logon->isEnabled());
    dlg->OnTimerTick();
    EXPECT_TRUE(logon->isEnabled());
    EXPECT_TRUE(link.IsWaiting(dlg.get())); // the link goes on trying
}

TEST_F(RMLogonDlgTest, CancelForgetsTheWaitingDialog)
{
    auto dlg = Open();
    Fill(*dlg, "h", "G", "u");
    Button(*dlg, CRMLogonDlg::kIdLogon)->click();
    // Makes sure a wait exists first; otherwise the null waiter below would prove nothing about
    // Cancel.
    ASSERT_TRUE(link.IsWaiting(dlg.get()));
    Button(*dlg, CRMLogonDlg::kIdCancel)->click();
    EXPECT_EQ(dlg->result(), QDialog::Rejected);
    EXPECT_EQ(link.Waiter(), nullptr);
    EXPECT_FALSE(dlg->TimerRunning());
    EXPECT_FALSE(std::filesystem::exists(iniFile));
}

// The first keys typed into the opened dialog land in the field still to fill, and Return then
// logs on with what was typed.
TEST_F(RMLogonDlgTest, FirstKeysLandInTheFieldStillToFill)
{
    // Fills everything except the password, so that is the field where typing should start.
    std::ofstream(iniFile) << "[Logon]\r\nIpAddr=127.0.0.1\r\nIpPort1=6180\r\nIpPort2=6181\r\nEnt=Root\r\n"
                              "User=admin\r\n";
    {
        auto dlg = Open();
        // The keys go to the window and not to a named field, so the dialog's own choice of focus
        // decides where they land.
        ASSERT_TRUE(qvtest::TypeIntoWindow(*dlg, "pw1"));
        EXPECT_EQ(dlg->ControlText(CRMLogonDlg::kIdPassword), "pw1");
        QTest::keyClick(dlg->windowHandle(), Qt::Key_Return);
        ASSERT_EQ(link.starts.size(), 1u);
        EXPECT_EQ(link.starts[0].m_strPassword, "pw1");
    }
    // Without a host from the ini or the built-in one, the host comes first.
    std::filesystem::remove(iniFile);
    // Both sources of a host have to be empty, since either one alone would fill the field.
    state.m_strServer.clear();
    auto dlg = Open();
    ASSERT_TRUE(qvtest::TypeIntoWindow(*dlg, "h"));
    EXPECT_EQ(dlg->ControlText(CRMLogonDlg::kIdServer), "h");
    EXPECT_EQ(dlg->ControlText(CRMLogonDlg::kIdPassword), "");
}

} // namespace
