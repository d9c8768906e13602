// QVPortHub as a process: unattended start from the autorun file ended by the quit
// datagram, a second start that gives way to the first, the updater's exit request, and the
// exit codes of unattended starts that fail and of a user's own ending.
#include "porthub/core/shell/tests/PortHubAppFixture.h"

#include "common/sys/HandedSecret.h"
#include "common/sys/Process.h"
#include "common/sys/WindowRegistry.h"
#include "common/wire/KMsg.h"
#include "testpeers/FakeFleetReplies.h"
#include "tests/support/BuiltFile.h"
#include "tests/support/TestTime.h"

#include <QProcess>
#include <QStringList>

#include <signal.h>
#include <sys/wait.h>

#include <ctime>

namespace qvporthub {
namespace {

using namespace std::chrono_literals;

class PortHubProcessTest : public PortHubAppTest {
protected:
    void TearDown() override
    {
        for (pid_t pid : m_pids)
            if (qvsys::IsProcessAlive(pid))
                qvsys::TerminateProcess(pid);
        PortHubAppTest::TearDown();
    }

    pid_t Launch(const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> args{"--appdir", m_dir.path().string()};
        args.insert(args.end(), extra.begin(), extra.end());
        const pid_t pid = qvsys::StartProcess(QV_PORTHUB_EXE, args, m_dir.path());
        if (pid > 0)
            m_pids.push_back(pid);
        return pid;
    }

    // The exit code once the process ended within the timeout, -1 otherwise.
    static int ExitCodeOf(pid_t pid, std::chrono::milliseconds timeout = qvtest::kWaitLimit)
    {
        if (!qvsys::WaitProcessEnd(pid, qvtest::Patient(timeout)))
            return -1;
        const int status = qvsys::ChildExitStatus(pid);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string PropName() const { return qvsys::MainWndPropName(m_dir.path(), qvsys::kTagPortHub); }

    bool WaitForWindow()
    {
        return qvtest::WaitFor([&] { return qvsys::CWindowRegistry::FindWindow(PropName()) != 0; });
    }

    struct Ended {
        bool ended = false;
        int code = -1;
        std::vector<std::string> ownLines;   // stderr's lines that begin with "QVPortHub: "
    };

    // Runs the program from the test's folder until it ends by itself (or is sent signal once
    // it has logged on), with its stderr read.
    Ended RunToEnd(const std::vector<std::string>& extra, int signal = 0)
    {
        QStringList args{QStringLiteral("--appdir"), QString::fromStdString(m_dir.path().string())};
        for (const std::string& word : extra)
            args << QString::fromStdString(word);
        const int accepted = m_fake.AcceptedLogonCount();
        QProcess proc;
        proc.setProcessChannelMode(QProcess::SeparateChannels);
        proc.start(QString::fromStdString(fs::path(QV_PORTHUB_EXE).string()), args);
        Ended r;
        if (!proc.waitForStarted(qvtest::PatientMs(30000)))
            return r;
        if (signal != 0) {
            if (!m_fake.WaitUntil([&] { return m_fake.AcceptedLogonCount() > accepted; }))
                return r;
            ::kill(static_cast<pid_t>(proc.processId()), signal);
        }
        r.ended = proc.waitForFinished(qvtest::PatientMs(60000));
        if (!r.ended) {
            proc.kill();
            proc.waitForFinished();
            return r;
        }
        r.code = proc.exitStatus() == QProcess::NormalExit ? proc.exitCode() : -1;
        for (const QByteArray& line : proc.readAllStandardError().split('\n'))
            if (line.startsWith("QVPortHub: "))
                r.ownLines.push_back(line.toStdString());
        return r;
    }

    std::vector<pid_t> m_pids;
};

TEST_F(PortHubProcessTest, AutorunStartEndsWithCodeZeroOnTheQuitDatagram)
{
    const int port = FreeUdpPort();
    WriteAutorun(port, CAutoRunning::EncodePassword(kPassword), kModuleTcpClient);
    const pid_t pid = Launch();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(m_fake.WaitForCommand(qvpeers::kCmdLogon, qvtest::kWaitLimit));
    ASSERT_TRUE(m_fake.WaitUntil([&] { return !OpRecords("启用并登录远程编程(自动)").empty(); }));
    // The link listens once the logon is through; a datagram before that would be lost.
    SendUdp(port, "quitnow");
    EXPECT_EQ(ExitCodeOf(pid), 0);
    EXPECT_TRUE(m_fake.WaitUntil([&] { return !OpRecords("退出远程编程软件.").empty(); }));
}

TEST_F(PortHubProcessTest, SecondStartGivesWayAndTheExitRequestEndsTheFirst)
{
    WriteAutorun(FreeUdpPort(), CAutoRunning::EncodePassword(kPassword), kModuleTcpClient);
    const pid_t first = Launch();
    ASSERT_GT(first, 0);
    ASSERT_TRUE(WaitForWindow());

    const pid_t second = Launch();
    ASSERT_GT(second, 0);
    EXPECT_EQ(ExitCodeOf(second), 0);
    EXPECT_TRUE(qvsys::IsProcessAlive(first));

    const qvsys::WindowId wnd = qvsys::CWindowRegistry::FindWindow(PropName());
    ASSERT_NE(wnd, 0u);
    EXPECT_EQ(qvsys::CWindowRegistry::WindowProcessId(wnd), first);
    ASSERT_TRUE(qvsys::CWindowRegistry::PostToWindow(wnd, qvsys::WM_PATCHER_EXIT_REQUEST));
    EXPECT_EQ(ExitCodeOf(first), 0);
    EXPECT_EQ(qvsys::CWindowRegistry::FindWindow(PropName()), 0u);
}

// The demo's audit trail: a record the program sends (with time 0) comes back from the query
// the console's 操作记录 makes for 今日, stamped when the platform took it.
TEST_F(PortHubProcessTest, TheDemoPlatformsAuditTrailHoldsTheProgramsRecordForToday)
{
    const auto script = qvpeers::FleetDemoScript(nullptr);
    m_fake.SetKMsgScript(script);
    WriteAutorun(FreeUdpPort(), CAutoRunning::EncodePassword(kPassword), kModuleTcpClient);
    const std::time_t now = std::time(nullptr);
    std::tm day{};
    ::localtime_r(&now, &day);
    day.tm_hour = day.tm_min = day.tm_sec = 0;
    day.tm_isdst = -1;
    const auto from = static_cast<std::int32_t>(std::mktime(&day));
    qvwire::TKMsg query;
    query.m_strSN = "Root";
    query.m_nKind = qvwire::KMSG_OPLOG_QUERY;
    query.m_nParam = from;
    query.m_nParam2 = from + 24 * 3600;
    const auto today = [&] {
        std::vector<qvwire::TUxRecord> records;
        if (const auto replies = script(0, query); replies && replies->size() == 1)
            qvwire::ReadUxRecordList((*replies)[0].m_data.data(), (*replies)[0].m_data.size(), records);
        return records;
    };
    const auto seeded = today().size();

    ASSERT_GT(Launch(), 0);
    ASSERT_TRUE(m_fake.WaitUntil([&] { return today().size() > seeded; }));
    const auto records = today();
    EXPECT_EQ(records.back().m_strContent, "启用并登录远程编程(自动)");
    EXPECT_GE(records.back().m_nTime, static_cast<std::int32_t>(now));
}

// The whole launch line, password included (one argument, after the program folder, as a
// user's script may give it), passes the command line and logs the program on by itself.
TEST_F(PortHubProcessTest, ConsolesLaunchLineLogsOn)
{
    const pid_t pid = Launch({" " + LaunchLine(1)});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(m_fake.WaitForCommand(qvpeers::kCmdLogon, qvtest::kWaitLimit));
    EXPECT_TRUE(m_fake.WaitUntil([&] { return m_fake.AcceptedLogonCount() == 1; }));
    EXPECT_TRUE(qvsys::IsProcessAlive(pid));
}

// A start that cannot do what it was started for ends with exit code 1 and one line on stderr
// saying why, though it ends through the same orderly exit as a user's.
TEST_F(PortHubProcessTest, FailedUnattendedStartsEndWithCodeOneAndALineOnStderr)
{
    const std::string fake = "127.0.0.1:" + std::to_string(m_fake.Port());
    const int closed = qvtest::FreePort(SOCK_STREAM);
    const struct {
        const char* name;
        std::string launchLine;   // empty: the autorun file
        int autorunKind;
        std::string line;         // stderr's line begins with it
    } cases[] = {
        {"nothing listens on the platform's port", " 1;127.0.0.1;" + std::to_string(closed) + ";6180;Root;admin;pw;0;SN", 0,
         "QVPortHub: the unattended logon to 127.0.0.1:" + std::to_string(closed) + " failed: "},
        {"the platform refuses the password", " 1;127.0.0.1;" + std::to_string(m_fake.Port()) + ";6180;Root;admin;wrong;0;SN",
         0, "QVPortHub: the unattended logon to " + fake + " failed: "},
        {"the autorun file names no channel kind", "", 9,
         "QVPortHub: the unattended start names channel kind 9, which is none of 0 to 7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        fs::remove(m_dir.path() / CAutoRunning::kFileName, ec);
        if (c.launchLine.empty())
            WriteAutorun(FreeUdpPort(), CAutoRunning::EncodePassword(kPassword), c.autorunKind);
        const Ended r = RunToEnd(c.launchLine.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.launchLine});
        ASSERT_TRUE(r.ended);
        EXPECT_EQ(r.code, 1);
        ASSERT_EQ(r.ownLines.size(), 1u);
        EXPECT_EQ(r.ownLines.front().rfind(c.line, 0), 0u) << r.ownLines.front();
    }
}

// Ending the program as a user does stays exit code 0 with nothing said: SIGTERM (as a service
// manager stops it), Ctrl-C and a closed terminal (SIGHUP), here while the kind picker of a
// launch line's start waits.
TEST_F(PortHubProcessTest, AUsersEndingOfAnUnattendedStartIsCodeZero)
{
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        const int accepted = m_fake.AcceptedLogonCount();
        const Ended r = RunToEnd({" " + LaunchLine(1)}, signal);
        ASSERT_TRUE(r.ended);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.ownLines, std::vector<std::string>{});
        EXPECT_EQ(m_fake.AcceptedLogonCount(), accepted + 1);
    }
}

std::string ProcFile(pid_t pid, const char* name)
{
    return ReadFile(fs::path("/proc") / std::to_string(pid) / name);
}

// As the console starts it: from its own folder, with the launch line as its one argument but
// the password field empty, and the password in its environment. The program logs on with that
// password, which is neither in the command line every local user can read, nor, once taken,
// in its environment block.
TEST_F(PortHubProcessTest, PasswordHandedOverBesideTheLineLogsOnAndStaysOutOfTheProcessList)
{
    const fs::path exe = m_dir.path() / "QVPortHub";
    fs::copy_file(QV_PORTHUB_EXE, exe);
    const std::string line = " 1;127.0.0.1;" + std::to_string(m_fake.Port()) + ";6180;Root;admin;;0;QV10010001";
    const pid_t pid = qvsys::StartProcess(exe, {line}, {},
                                          {qvsys::HandedSecretEntry(qvsys::kPortHubPasswordVar, kPassword)});
    ASSERT_GT(pid, 0);
    m_pids.push_back(pid);
    ASSERT_TRUE(m_fake.WaitForCommand(qvpeers::kCmdLogon, qvtest::kWaitLimit));
    ASSERT_TRUE(m_fake.WaitUntil([&] { return m_fake.AcceptedLogonCount() == 1; }));
    const auto logon = m_fake.LastLogon();
    ASSERT_TRUE(logon);
    EXPECT_EQ(logon->account, "admin");
    EXPECT_EQ(logon->password, kPassword);

    const std::string cmdline = ProcFile(pid, "cmdline");
    EXPECT_EQ(cmdline, exe.string() + '\0' + line + '\0');
    const std::string environ = ProcFile(pid, "environ");
    EXPECT_FALSE(environ.empty());
    EXPECT_EQ(environ.find(kPassword), std::string::npos);
    EXPECT_TRUE(qvsys::IsProcessAlive(pid));
}

} // namespace
} // namespace qvporthub
