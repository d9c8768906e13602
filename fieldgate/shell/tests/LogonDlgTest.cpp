/*
 * Runs the logon dialog against a fake platform on loopback, and CLogonSocket alone against a bare
 * listener. Ini text goes through the app fixture into the dialog's fields, OnLogon starts an
 * attempt, and WaitFor waits until the outcome shows in the dialog's result or lines. The dialog
 * keeps working with the fixture's app, so the fixture has to be declared before it.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <sys/socket.h>
#include <unistd.h>

#include "common/sys/ScriptedMessageBoxes.h"
#include "common/text/qt/QtText.h"
#include "common/wire/LogonRequest.h"
#include "fieldgate/shell/LogonDlg.h"
#include "fieldgate/shell/LogonSocket.h"
#include "testpeers/LoopbackTcp.h"
#include "testpeers/FakePlatform.h"
#include "tests/support/KeyTyping.h"
#include "ShellFixture.h"

using namespace qvfieldgate;

namespace {

// IpAddrRx is left empty on purpose, so that a successful logon has to fill it in. The two local
// ports are fixed because the ini written back is searched for exactly these values.
std::string Ini(int port, int plat)
{
    return "[Logon]\r\nPlat=" + std::to_string(plat) + "\r\nIpAddr=127.0.0.1\r\nIpPortRM=" + std::to_string(port)
        + "\r\nEnt=Root\r\nUser=ops\r\nIpAddrRx=\r\nIpPortRx=5191\r\nLocalListenPort=11111\r\nLocalSearchPort=19760\r\n";
}

// Matches whole lines only; a line with a variable tail needs a prefix comparison instead.
bool HasLine(const CLogonDlg& dlg, const std::string& line)
{
    for (const auto& l : dlg.Lines())
        if (l == line)
            return true;
    return false;
}

} // namespace

TEST(LogonDlg, EachGenerationLogsOnWithItsMarkersAndCommandThenWritesTheIni)
{
    // Each round builds its own platform, ini and dialog, so nothing written by the first
    // generation reaches the second.
    for (int plat : {0, 1}) {
        qvpeers::CFakePlatform platform;
        ASSERT_TRUE(platform.Start());
        platform.SetPassword(std::string("secret"));
        qvfgtest::AppFixture f(Ini(platform.Port(), plat));
        CLogonDlg dlg(*f.app);
        EXPECT_EQ(plat, dlg.plat->currentIndex());
        EXPECT_EQ(plat == 0, dlg.ent->isEnabled());   // V2 greys the application out
        dlg.password->setText(QStringLiteral("secret"));
        dlg.OnLogon();
        ASSERT_TRUE(qvtest::WaitFor([&] { return dlg.result() == QDialog::Accepted; })) << plat;
        EXPECT_TRUE(HasLine(dlg, "登录成功!"));
        EXPECT_TRUE(HasLine(dlg, "请求登录"));

        const auto frames = platform.Frames();
        ASSERT_FALSE(frames.empty());
        // The first frame must be the logon itself: Plat=0 gives command 12 with the V1 markers,
        // Plat=1 gives command 10 with the V2 markers.
        EXPECT_EQ(plat == 0 ? 12 : 10, frames.front().header.command);
        EXPECT_EQ(plat == 0 ? qvwire::RP_MARKERS_V1 : qvwire::RP_MARKERS_V2, frames.front().markers);
        const auto logon = platform.LastLogon();
        ASSERT_TRUE(logon);
        EXPECT_EQ(5, logon->clientKind);
        EXPECT_EQ("Root", logon->application);   // sent even when greyed
        EXPECT_EQ("ops", logon->account);
        EXPECT_EQ("secret", logon->password);

        const std::string ini = qvfgtest::ReadFile(f.dir.path() / "QVFieldGate.ini");
        // Plat and IpPortRM are checked by key alone, since their values change with the round and
        // the platform's port. IpAddrRx went in empty and must come back as 127.0.0.1.
        for (const char* key : {"Plat=", "IpAddr=127.0.0.1", "IpPortRM=", "IpAddrRx=127.0.0.1", "IpPortRx=5191",
                                "Ent=Root", "User=ops", "LocalListenPort=11111", "LocalSearchPort=19760"})
            EXPECT_NE(std::string::npos, ini.find(key)) << key;
        // The password must not reach the disk in readable form.
        EXPECT_EQ(std::string::npos, ini.find("secret"));
        EXPECT_EQ("127.0.0.1", f.app->settings.ipAddrRx);   // empty means the logon address
    }
}

TEST(LogonDlg, RefusalIsShownAndRetriedLaterWithoutWritingTheIni)
{
    qvpeers::CFakePlatform platform;
    ASSERT_TRUE(platform.Start());
    platform.SetPassword(std::string("secret"));
    platform.SetRefusalReason("密码错误");
    qvfgtest::AppFixture f(Ini(platform.Port(), 0));
    // Taken before the attempt, so the comparison at the end catches even a rewrite that changes a
    // single byte.
    const std::string before = qvfgtest::ReadFile(f.dir.path() / "QVFieldGate.ini");
    CLogonDlg dlg(*f.app);
    dlg.password->setText(QStringLiteral("wrong"));
    dlg.OnLogon();
    ASSERT_TRUE(qvtest::WaitFor([&] {
        // rfind with position 0 is a prefix test; whatever follows the bracket is left open.
        for (const auto& l : dlg.Lines())
            if (l.rfind("登录失败! 原因:密码错误[", 0) == 0)
                return true;
        return false;
    }));
    // A refusal leaves the retry timer armed and the tick timer stopped, while the enabled button
    // still allows an attempt by hand.
    EXPECT_TRUE(dlg.HasTimer(CLogonDlg::kTimerAuto));
    EXPECT_FALSE(dlg.HasTimer(CLogonDlg::kTimerTick));
    EXPECT_TRUE(dlg.logonButton->isEnabled());
    EXPECT_NE(QDialog::Accepted, dlg.result());
    EXPECT_EQ(before, qvfgtest::ReadFile(f.dir.path() / "QVFieldGate.ini"));
}

// No waiting is needed here: the message has to come from within OnLogon, before it returns.
TEST(LogonDlg, EmptyFieldsAreRefusedWithTheirMessage)
{
    qvfgtest::AppFixture f;
    CLogonDlg dlg(*f.app);
    struct Case { QLineEdit* field; const char* text; };
    for (const Case& c : {Case{dlg.ipAddr, "服务器地址不能为空!"}, Case{dlg.ent, "应用名称不能为空!"},
                          Case{dlg.user, "登录账号不能为空!"}}) {
        qvsys::CScriptedMessageBoxes boxes({qvsys::IDOK});
        const QString old = c.field->text();
        // Two blanks must count as empty. The old text is put back afterwards, so the next case
        // fails on its own field and not on this one.
        c.field->setText(QStringLiteral("  "));
        dlg.OnLogon();
        EXPECT_EQ(c.text, boxes.LastText());
        EXPECT_TRUE(dlg.logonButton->isEnabled());
        c.field->setText(old);
    }
}

TEST(LogonDlg, ConnectFailureEndsTheAttemptWithoutRetry)
{
    qvpeers::CFakePlatform platform;
    ASSERT_TRUE(platform.Start());
    // The port is noted while the platform runs and used after it has stopped, so nothing listens
    // there and the connection is refused.
    const int port = platform.Port();
    platform.Stop();
    qvfgtest::AppFixture f(Ini(port, 0));
    CLogonDlg dlg(*f.app);
    dlg.OnLogon();
    ASSERT_TRUE(qvtest::WaitFor([&] { return HasLine(dlg, "网络连接断开!"); }));
    EXPECT_TRUE(dlg.logonButton->isEnabled());
    // Unlike a refused logon, a failed connection arms no retry timer.
    EXPECT_FALSE(dlg.HasTimer(CLogonDlg::kTimerAuto));
}

// The platform resets the connection: the next request cannot go out whole, so the
// connection is closed and reported, never left open with a frame half sent.
// The first keys typed into the opened dialog land in the password: the ini gave the rest, and
// the access address may stay empty (the logon address is used then).
TEST(LogonDlg, FirstKeysLandInThePassword)
{
    qvfgtest::AppFixture f(Ini(9, 0));
    CLogonDlg dlg(*f.app);
    // If the access address were already filled, the check that no key landed there would prove
    // nothing about the focus.
    ASSERT_TRUE(dlg.ipAddrRx->text().isEmpty());
    dlg.show();
    ASSERT_TRUE(qvtest::TypeIntoWindow(dlg, "pw"));
    EXPECT_EQ(dlg.password->text(), "pw");
    EXPECT_TRUE(dlg.ipAddrRx->text().isEmpty());
}

TEST(LogonSocket, FailedSendClosesAndReports)
{
    int port = 0;
    const int listener = qvpeers::BindLoopback(SOCK_STREAM, port);
    ASSERT_GE(listener, 0);
    // Declared before the socket because its callback writes here by reference until the socket is
    // destroyed.
    std::vector<std::pair<CLogonSocket::Event, int>> events;
    CLogonSocket socket(0, [&](CLogonSocket::Event e, int err) { events.emplace_back(e, err); });
    ASSERT_EQ(0, socket.Connect("127.0.0.1", port, 1, true));
    int server = -1;
    // The accepted descriptor is kept between polls, so accept stops being called once it
    // succeeds. Both ends must be up before the reset, or the send would fail for lack of a
    // connection.
    ASSERT_TRUE(qvtest::WaitFor([&] {
        if (server < 0)
            server = ::accept(listener, nullptr, nullptr);
        return server >= 0 && socket.IsConnected();
    }));
    // Lingering switched on with zero seconds makes close send a reset. After an ordinary close
    // the first send could still succeed into the local buffer.
    const linger reset{1, 0};
    ::setsockopt(server, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
    ::close(server);
    const std::string body(64, 'x');
    EXPECT_EQ(-1, socket.Send(12, body.data(), static_cast<int>(body.size())));
    EXPECT_FALSE(socket.IsConnected());
    EXPECT_FALSE(socket.IsOpen());
    ASSERT_FALSE(events.empty());
    // Earlier events are allowed, but the last one must be Close with a nonzero error code, which
    // tells a broken connection from an orderly end.
    EXPECT_EQ(CLogonSocket::Event::Close, events.back().first);
    EXPECT_NE(0, events.back().second);
    ::close(listener);
}
