// The programs as processes: "--help" and "--version" answer and touch nothing, a display that
// cannot be opened is a failed start; a console and its updater ended by a signal take their
// orderly end and leave nothing behind.
#include "common/sys/ElfVersion.h"
#include "common/sys/Process.h"
#include "common/sys/RuntimeDir.h"
#include "common/sys/WindowRegistry.h"
#include "tests/support/BuiltFile.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TestTime.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

extern char** environ;

namespace {

struct Program {
    const char* name;
    const char* exe;
};
const Program kPrograms[] = {{"QVConsole", QV_CONSOLE_EXE},
                             {"QVPortHub", QV_PORTHUB_EXE},
                             {"QVPatcher", QV_PATCHER_EXE},
                             {"QVFieldGate", QV_FIELDGATE_EXE}};

struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

std::string ReadAll(int fd)
{
    std::string text;
    char buf[512];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
        text.append(buf, static_cast<std::size_t>(n));
    return text;
}

// Runs exe with the arguments, its output and errors read through pipes, in the working folder
// cwd (the test's own when empty); HOME, the runtime folder and Qt's runtime folder point into
// root, which the run must leave as it was. envChanges: "NAME=value" sets a variable, "NAME"
// alone removes it.
Result RunProgram(const fs::path& exe, const std::vector<std::string>& arguments, const fs::path& root,
                  const fs::path& cwd = {}, const std::vector<std::string>& envChanges = {})
{
    int outFds[2];
    int errFds[2];
    if (::pipe(outFds) != 0)
        return {};
    if (::pipe(errFds) != 0) {
        ::close(outFds[0]);
        ::close(outFds[1]);
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errFds[1], 2);
    posix_spawn_file_actions_addclose(&actions, outFds[0]);
    posix_spawn_file_actions_addclose(&actions, errFds[0]);
    if (!cwd.empty())
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    std::vector<std::string> env;
    const auto changed = [&envChanges](const std::string& entry) {
        return std::any_of(envChanges.begin(), envChanges.end(), [&entry](const std::string& change) {
            const std::string name = change.substr(0, change.find('='));
            return entry.rfind(name + "=", 0) == 0;
        });
    };
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("HOME=", 0) != 0 && entry.rfind("QV_RUNTIME_DIR=", 0) != 0 &&
            entry.rfind("XDG_RUNTIME_DIR=", 0) != 0 && !changed(entry))
            env.push_back(entry);
    }
    for (const std::string& change : envChanges)
        if (change.find('=') != std::string::npos)
            env.push_back(change);
    env.push_back("HOME=" + (root / "home").string());
    env.push_back("QV_RUNTIME_DIR=" + (root / "run").string());
    env.push_back("XDG_RUNTIME_DIR=" + (root / "xdg").string());
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exeText = exe.string();
    std::vector<std::string> words = arguments;
    std::vector<char*> argv{exeText.data()};
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, exeText.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(outFds[1]);
    ::close(errFds[1]);
    Result r;
    if (rc == 0) {
        // A program that does not end as it should is ended, and the test fails on its status.
        if (!qvtest::WaitFor([&] { return ::waitpid(pid, &r.status, WNOHANG) == pid; })) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &r.status, 0);
        }
        // Both are short, so neither filled its pipe meanwhile.
        r.out = ReadAll(outFds[0]);
        r.err = ReadAll(errFds[0]);
    }
    ::close(outFds[0]);
    ::close(errFds[0]);
    return r;
}

std::vector<std::string> Entries(const fs::path& dir)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(fs::relative(it->path(), dir).string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(ProgramInfo, HelpAndVersionAnswerAndTouchNothing)
{
    for (const Program& p : kPrograms) {
        SCOPED_TRACE(p.name);
        qvtest::TempDir temp;
        const fs::path app = temp.path() / "app";
        fs::create_directories(app);
        fs::copy_file(p.exe, app / p.name);
        const std::vector<std::string> before = Entries(temp.path());

        const Result help = RunProgram(app / p.name, {"--help"}, temp.path());
        ASSERT_TRUE(WIFEXITED(help.status));
        EXPECT_EQ(0, WEXITSTATUS(help.status));
        EXPECT_EQ(0u, help.out.rfind(std::string("usage: ") + p.name, 0)) << help.out;
        EXPECT_NE(std::string::npos, help.out.find(" --help | -h | --version\n")) << help.out;
        // The exit codes, in one line.
        EXPECT_NE(std::string::npos,
                  help.out.find("\nExit codes: 0 done or ended by the user, 1 could not start what it was started for "
                                "(why on stderr), 2 command line refused.\n"))
            << help.out;

        const Result version = RunProgram(app / p.name, {"--version"}, temp.path());
        ASSERT_TRUE(WIFEXITED(version.status));
        EXPECT_EQ(0, WEXITSTATUS(version.status));
        const std::optional<std::string> stamp = qvsys::ReadElfVersion(p.exe);
        ASSERT_TRUE(stamp && qvsys::IsVersionText(*stamp));
        EXPECT_EQ(std::string(p.name) + " " + *stamp + "\n", version.out);

        EXPECT_EQ(before, Entries(temp.path()));
    }
}

// The command line, as each program answers it: exit code, the start of stdout and stderr, and
// nothing made in the program folder, the working folder, HOME or the runtime folders. A refusal
// writes "<program>: <why>", then the usage, to stderr; the line is checked whole before any
// option is acted on, an option counts wherever it stands (before "--"), and a program that takes
// no launch line takes no other word. The updater, which serves the folder it lies in, takes no
// program folder at all. Qt's own options are Qt's, beside --help and --version too, and one
// without its value is refused like the program's own.
TEST(ProgramInfo, CommandLinesAreCheckedWholeAndRefusedWithTheUsageMakingNothing)
{
    const struct {
        const char* name;
        const char* exe;
        bool appDir;
        bool launchLine;
    } programs[] = {{"QVConsole", QV_CONSOLE_EXE, true, false},
                    {"QVPortHub", QV_PORTHUB_EXE, true, true},
                    {"QVPatcher", QV_PATCHER_EXE, false, false},
                    {"QVFieldGate", QV_FIELDGATE_EXE, true, false}};
    for (const auto& p : programs) {
        SCOPED_TRACE(p.name);
        qvtest::TempDir temp;
        // A desktop session's runtime folder is there before any program starts.
        fs::create_directories(temp.path() / "xdg");
        fs::permissions(temp.path() / "xdg", fs::perms::owner_all, fs::perm_options::replace);
        // Started from a folder of its own, with another working folder: neither may change.
        const fs::path app = temp.path() / "app";
        const fs::path cwd = temp.path() / "cwd";
        fs::create_directories(app);
        fs::create_directories(cwd);
        fs::copy_file(p.exe, app / p.name);
        const std::string there = temp.path().string();
        const std::string missing = (temp.path() / "missing" / "x").string();
        const std::string stamp = qvsys::ReadElfVersion(p.exe).value_or("?");
        const std::string name = p.name;
        const std::string noAppDir = "unknown option --appdir";
        const std::string oneDash = " (the options are written with two dashes)";
        const std::string stray = "unexpected argument \"stray\" (the program takes only options)";
        const std::string usage = "usage: " + name;
        const std::string version = name + " " + stamp + "\n";
        struct Case {
            std::vector<std::string> argv;
            int code;
            std::string out;   // stdout begins with it
            std::string why;   // stderr begins with "<program>: why" and the usage; none when empty
        };
        std::vector<Case> cases{
            {{"--bogus"}, 2, "", "unknown option --bogus"},
            {{"--appdir", missing, "--bogus"}, 2, "", p.appDir ? "unknown option --bogus" : noAppDir},
            {{"--appdir", missing},
             2, "", p.appDir ? "the program folder " + missing + " does not exist" : noAppDir},
            // --help and --version beside the program folder, and only in a line that is whole.
            {{"--appdir", there, "--version"}, p.appDir ? 0 : 2, p.appDir ? version : "", p.appDir ? "" : noAppDir},
            {{"--version", "--bogus"}, 2, "", "unknown option --bogus"},
            {{"--bogus", "--help"}, 2, "", "unknown option --bogus"},
            {{"-h"}, 0, usage, ""},
            // A long option written with one dash, and an option whose value would be an option.
            {{"-appdir", there}, 2, "", "unknown option -appdir" + oneDash},
            {{"-version"}, 2, "", "unknown option -version" + oneDash},
            {{"--appdir", "--help"}, 2, "", p.appDir ? "--appdir needs a folder" : noAppDir},
            // A stray word, wherever it stands; for the port-mapping program it is a launch line.
            {{"stray", "--appdir", missing},
             2, "", p.launchLine ? "the program folder " + missing + " does not exist" : p.appDir ? stray : noAppDir},
        };
        // Qt's options, answered before Qt as they would be without them; without their values
        // (Qt would skip "-platform" and start the program).
        for (const char* option : {"-platform", "--platform", "-display", "-style", "-qwindowgeometry", "-session"})
            cases.push_back({{option}, 2, "", std::string(option) + " needs a value"});
        cases.push_back({{"-platform", "offscreen", "--version"}, 0, version, ""});
        cases.push_back({{"--platform", "offscreen", "-reverse", "-style=fusion", "--help"}, 0, usage, ""});
        cases.push_back({{"-qwindowgeometry", "-0-0", "-platform", "--version"}, 2, "", "-platform needs a value"});
        // For the port-mapping program a launch line, which starts it: its own tests.
        if (!p.launchLine)
            cases.push_back({{"--", "stray"}, 2, "", stray});
        const std::vector<std::string> before = Entries(temp.path());
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::PrintToString(c.argv));
            const Result r = RunProgram(app / p.name, c.argv, temp.path(), cwd);
            ASSERT_TRUE(WIFEXITED(r.status));
            EXPECT_EQ(c.code, WEXITSTATUS(r.status));
            EXPECT_EQ(0u, r.out.rfind(c.out, 0)) << r.out;
            if (c.why.empty())
                EXPECT_EQ("", r.err);
            else
                EXPECT_EQ(0u, r.err.rfind(name + ": " + c.why + "\n" + usage, 0)) << r.err;
            EXPECT_EQ(before, Entries(temp.path()));
        }
    }
}

// A display that cannot be opened is a failed start: exit code 1 and one line that names what
// Qt was asked to open, instead of Qt's abort.
TEST(ProgramInfo, ADisplayThatCannotBeOpenedEndsTheStartWithCodeOneAndOneLine)
{
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::vector<std::string> env;
        std::string why;
    } cases[] = {
        {"no DISPLAY", {}, {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}, "cannot open a display: DISPLAY is not set"},
        {"DISPLAY names none", {}, {"QT_QPA_PLATFORM", "DISPLAY=:987", "WAYLAND_DISPLAY"},
         "cannot open the display \":987\" (DISPLAY)"},
        {"-display names none", {"-display", ":987"}, {"QT_QPA_PLATFORM", "DISPLAY=:0", "WAYLAND_DISPLAY"},
         "cannot open the display \":987\" (-display)"},
        {"no such platform", {}, {"QT_QPA_PLATFORM=nosuch"}, "cannot start Qt's platform \"nosuch\" (QT_QPA_PLATFORM)"},
    };
    for (const Program& p : kPrograms) {
        qvtest::TempDir temp;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(p.name) + ": " + c.name);
            const Result r = RunProgram(p.exe, c.arguments, temp.path(), {}, c.env);
            ASSERT_TRUE(WIFEXITED(r.status)) << "ended by signal " << WTERMSIG(r.status) << ": " << r.err;
            EXPECT_EQ(1, WEXITSTATUS(r.status));
            EXPECT_EQ(std::string(p.name) + ": " + c.why + "\n", r.err);
        }
    }
}

namespace {

// The shared-memory blocks that belong to the runtime folder dir (their names carry its
// device and inode).
std::vector<std::string> SegmentsOf(const fs::path& dir)
{
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0)
        return {};
    char tag[64];
    std::snprintf(tag, sizeof tag, "qv-%u-%llx-%llx-", static_cast<unsigned>(::getuid()),
                  static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino));
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it("/dev/shm", ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().rfind(tag, 0) == 0)
            names.push_back(it->path().filename().string());
    return names;
}

// A program folder in temp with the updater and its mailbox library, and the console when
// asked; the updater's store is not there, which it need not reach here.
fs::path UpdaterFolder(const qvtest::TempDir& temp, bool withConsole)
{
    const fs::path app = temp.path() / "app";
    fs::create_directories(app);
    if (withConsole)
        fs::copy_file(QV_CONSOLE_EXE, app / "QVConsole");
    fs::copy_file(QV_PATCHER_EXE, app / "QVPatcher");
    fs::copy_file(QV_PATCHERLINK_SO, app / "QVPatcherLink.so");
    std::ofstream(app / "QVPatcher.ini") << "[Store]\nHost=127.0.0.1\nPort=9\n";
    return app;
}

} // namespace

// The demo ends its programs with SIGTERM: the console and the updater it shares the mailbox
// with still end as they would on their own, and neither the mailbox's segment nor a window
// entry of theirs is left.
TEST(ProgramEnd, ConsoleAndUpdaterEndedBySignalsLeaveNothingBehind)
{
    qvtest::TempDir temp;
    const fs::path app = UpdaterFolder(temp, true);
    const fs::path runtime = qvsys::RuntimeDir();
    ASSERT_FALSE(runtime.empty());

    struct Case {
        const char* name;
        int consoleSignal, updaterSignal;
    } cases[] = {{"both SIGTERM", SIGTERM, SIGTERM},
                 {"Ctrl-C on the console alone", SIGINT, 0},
                 {"their terminal closed: SIGHUP to both", SIGHUP, SIGHUP}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const pid_t console = qvsys::StartProcess(app / "QVConsole", {"--appdir", app.string()});
        ASSERT_GT(console, 0);
        ASSERT_TRUE(qvtest::WaitFor([&] {
            return qvsys::CWindowRegistry::FindWindow(qvsys::MainWndPropName(app, qvsys::kTagConsole)) != 0;
        }));
        const pid_t updater = qvsys::StartProcess(app / "QVPatcher", {});
        ASSERT_GT(updater, 0);
        ASSERT_TRUE(qvtest::WaitFor([&] {
            return qvsys::CWindowRegistry::FindWindow(qvsys::MainWndPropName(app, qvsys::kTagPatcher)) != 0;
        }));
        ASSERT_EQ(1u, SegmentsOf(runtime).size());

        ::kill(console, c.consoleSignal);
        if (c.updaterSignal)
            ::kill(updater, c.updaterSignal);
        // The console's own end tells the updater to quit, as a user's exit would.
        for (const pid_t pid : {console, updater}) {
            ASSERT_TRUE(qvsys::WaitProcessEnd(pid, qvtest::Patient(std::chrono::seconds(10))));
            ASSERT_TRUE(qvtest::WaitFor([&] { return qvsys::ChildExitStatus(pid) != -1; }));
            EXPECT_TRUE(WIFEXITED(qvsys::ChildExitStatus(pid))) << "ended by signal " << WTERMSIG(qvsys::ChildExitStatus(pid));
        }
        EXPECT_EQ(std::vector<std::string>{}, SegmentsOf(runtime));
        for (const std::string& entry : Entries(runtime))
            EXPECT_TRUE(entry.rfind("wnd-", 0) != 0 && entry.rfind("prop.", 0) != 0 && entry.rfind("tmp.", 0) != 0)
                << entry;
    }
}

// A program started under nohup keeps ignoring SIGHUP, as its user asked; otherwise it takes
// SIGHUP as it takes SIGTERM and SIGINT (the kernel's view of the process says which it catches).
TEST(ProgramEnd, SighupIsCaughtUnlessTheProgramWasStartedIgnoringIt)
{
    qvtest::TempDir temp;
    const fs::path app = UpdaterFolder(temp, false);
    const auto mask = [](pid_t pid, const std::string& field) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind(field + ":", 0) == 0)
                return std::stoull(line.substr(field.size() + 1), nullptr, 16);
        return 0ull;
    };
    const auto bit = [](int signo) { return 1ull << (signo - 1); };
    for (const bool nohup : {false, true}) {
        SCOPED_TRACE(nohup ? "under nohup" : "plain");
        QProcess proc;
        if (nohup)
            proc.setChildProcessModifier([] { ::signal(SIGHUP, SIG_IGN); });
        proc.start(QString::fromStdString((app / "QVPatcher").string()), {});
        ASSERT_TRUE(proc.waitForStarted());
        const auto pid = static_cast<pid_t>(proc.processId());
        ASSERT_TRUE(qvtest::WaitFor([&] {
            return qvsys::CWindowRegistry::FindWindow(qvsys::MainWndPropName(app, qvsys::kTagPatcher)) != 0;
        }));
        const unsigned long long caught = mask(pid, "SigCgt");
        EXPECT_EQ(bit(SIGTERM), caught & bit(SIGTERM));
        EXPECT_EQ(nohup ? 0 : bit(SIGHUP), caught & bit(SIGHUP));
        EXPECT_EQ(nohup ? bit(SIGHUP) : 0, mask(pid, "SigIgn") & bit(SIGHUP));
        ::kill(pid, SIGTERM);
        ASSERT_TRUE(proc.waitForFinished(qvtest::PatientMs(10000)));
        EXPECT_EQ(QProcess::NormalExit, proc.exitStatus());
        EXPECT_EQ(0, proc.exitCode());
    }
}
