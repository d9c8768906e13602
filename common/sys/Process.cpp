#include "common/sys/Process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

extern char** environ;

namespace qvsys {

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// The children we started: one waiting thread each reaps its child and notes the status.
struct ChildTable {
    std::mutex lock;
    std::condition_variable ended;
    std::map<pid_t, int> status; // -1 while the child runs
};

ChildTable& children()
{
    static ChildTable* t = new ChildTable; // waiting threads may outlive static destructors
    return *t;
}

void StartReaper(pid_t pid);
bool ProcAlive(pid_t pid);

// A process descriptor pins the process: signals sent through it never reach a newcomer
// that took over the pid. -1 when the process is gone or the kernel lacks pidfds.
int PidFdOpen(pid_t pid)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

bool SendSignal(int pidfd, pid_t pid, int sig)
{
    if (pidfd >= 0)
        return ::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0) == 0;
    return ::kill(pid, sig) == 0;
}

fs::path ExeOf(pid_t pid)
{
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    if (ec)
        return {};
    // An executable replaced on disk while it runs reads back with this mark.
    static const std::string kDeleted = " (deleted)";
    std::string s = exe.native();
    if (s.size() > kDeleted.size() && s.compare(s.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
        s.resize(s.size() - kDeleted.size());
    return s;
}

fs::path Resolved(const fs::path& p)
{
    std::error_code ec;
    fs::path r = fs::weakly_canonical(fs::absolute(p, ec), ec);
    return ec ? p.lexically_normal() : r;
}

bool IsOurChild(pid_t pid, int* status)
{
    auto& t = children();
    std::lock_guard lock(t.lock);
    auto it = t.status.find(pid);
    if (it == t.status.end())
        return false;
    *status = it->second;
    return true;
}

// Waits for the end of a process pinned by fd (or, for our children, for its reaping).
bool WaitPinned(int fd, pid_t pid, std::chrono::milliseconds timeout)
{
    int st = 0;
    if (IsOurChild(pid, &st) && st == -1) {
        auto& t = children();
        std::unique_lock lock(t.lock);
        return t.ended.wait_for(lock, timeout, [&] { return t.status[pid] != -1; });
    }
    if (fd >= 0) {
        struct pollfd p {fd, POLLIN, 0};
        int rc;
        while ((rc = ::poll(&p, 1, static_cast<int>(timeout.count()))) < 0 && errno == EINTR) {
        }
        return rc > 0;
    }
    const auto deadline = Clock::now() + timeout;
    while (ProcAlive(pid)) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool TerminatePinned(int fd, pid_t pid, std::chrono::milliseconds termWait, std::chrono::milliseconds killWait)
{
    if (!SendSignal(fd, pid, SIGTERM))
        return errno == ESRCH; // gone already; EPERM: not ours to end
    bool ended = WaitPinned(fd, pid, termWait);
    if (!ended) {
        SendSignal(fd, pid, SIGKILL);
        ended = WaitPinned(fd, pid, killWait);
    }
    return ended;
}

} // namespace

fs::path CurrentExecutable()
{
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe;
}

fs::path CurrentExeFolder()
{
    return CurrentExecutable().parent_path();
}

void SetCleanChildSignals(posix_spawnattr_t& attr)
{
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
}

pid_t StartProcess(const fs::path& exeIn, const std::vector<std::string>& args, const fs::path& workDir,
                   const std::vector<std::string>& extraEnv)
{
    // Made absolute first: the child changes folder before it runs the program.
    std::error_code ec;
    const fs::path exe = fs::absolute(exeIn, ec);
    if (ec || exe.empty())
        return -1;
    const fs::path dir = workDir.empty() ? exe.parent_path() : workDir;
    std::vector<std::string> argStore;
    argStore.reserve(args.size() + 1);
    argStore.push_back(exe.native());
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    std::vector<std::string> envStore = extraEnv;
    if (!extraEnv.empty()) {
        for (char** e = environ; *e; ++e) {
            const std::string_view entry(*e);
            const std::size_t eq = entry.find('=');
            const std::string_view name = entry.substr(0, eq + 1);   // "NAME="
            const bool replaced = eq != std::string_view::npos &&
                                  std::any_of(extraEnv.begin(), extraEnv.end(),
                                              [&](const std::string& x) { return x.rfind(name, 0) == 0; });
            if (!replaced)
                envp.push_back(*e);
        }
        for (auto& x : envStore)
            envp.push_back(x.data());
        envp.push_back(nullptr);
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    if (!dir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    SetCleanChildSignals(attr);

    auto& t = children();
    pid_t pid = -1;
    int rc;
    {
        // Held until the child is in the table, so its waiting thread finds the entry.
        std::lock_guard lock(t.lock);
        rc = ::posix_spawn(&pid, exe.c_str(), &actions, &attr, argv.data(), envp.empty() ? environ : envp.data());
        if (rc == 0)
            t.status[pid] = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0)
        return -1;

    try {
        StartReaper(pid);
    } catch (const std::system_error&) {
        // No thread to wait for it: it is no longer treated as ours, so once it ends its
        // zombie reads as ended through /proc.
        std::lock_guard lock(t.lock);
        t.status.erase(pid);
    }
    return pid;
}

namespace {

void StartReaper(pid_t pid)
{
    std::thread([pid] {
        int st = 0;
        while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
        }
        auto& tab = children();
        {
            std::lock_guard lock(tab.lock);
            tab.status[pid] = st & 0xffff; // never -1
        }
        tab.ended.notify_all();
    }).detach();
}

} // namespace

std::vector<pid_t> FindProcesses(const fs::path& exe)
{
    std::vector<pid_t> found;
    const fs::path want = Resolved(exe);
    DIR* d = ::opendir("/proc");
    if (!d)
        return found;
    while (dirent* e = ::readdir(d)) {
        char* end = nullptr;
        long pid = std::strtol(e->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        // A process we may not inspect reads back empty and counts as not running.
        if (ExeOf(static_cast<pid_t>(pid)) == want && ProcAlive(static_cast<pid_t>(pid)))
            found.push_back(static_cast<pid_t>(pid));
    }
    ::closedir(d);
    return found;
}

pid_t FindProcessId(const fs::path& exe)
{
    auto all = FindProcesses(exe);
    return all.empty() ? 0 : all.front();
}

bool IsProcessRunning(const fs::path& exe)
{
    return FindProcessId(exe) != 0;
}

bool IsProcessAlive(pid_t pid)
{
    if (pid <= 0)
        return false;
    int st = 0;
    if (IsOurChild(pid, &st))
        return st == -1;
    return ProcAlive(pid);
}

namespace {

// From /proc alone: a child of ours that ended long ago may have left its pid to a newcomer.
bool ProcAlive(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat))
        return false;
    // The state follows the last ')' (the command name may hold one).
    auto pos = stat.rfind(')');
    if (pos == std::string::npos || pos + 2 >= stat.size())
        return false;
    const char state = stat[pos + 2];
    return state != 'Z' && state != 'X';
}

} // namespace

bool WaitProcessEnd(pid_t pid, std::chrono::milliseconds timeout)
{
    const int fd = PidFdOpen(pid);
    const bool ended = WaitPinned(fd, pid, timeout);
    if (fd >= 0)
        ::close(fd);
    return ended;
}

int ChildExitStatus(pid_t pid)
{
    int st = -1;
    return IsOurChild(pid, &st) ? st : -1;
}

bool TerminateProcess(pid_t pid, std::chrono::milliseconds termWait, std::chrono::milliseconds killWait)
{
    if (!IsProcessAlive(pid))
        return true;
    const int fd = PidFdOpen(pid);
    if (fd < 0 && errno == ESRCH)
        return true;
    const bool ended = TerminatePinned(fd, pid, termWait, killWait);
    if (fd >= 0)
        ::close(fd);
    return ended;
}

bool TerminateProgram(const fs::path& exe, std::chrono::milliseconds termWait)
{
    const fs::path want = Resolved(exe);
    for (pid_t pid : FindProcesses(exe)) {
        const int fd = PidFdOpen(pid);
        if (fd < 0 && errno == ESRCH)
            continue;
        // Checked again once pinned: the pid may have passed to another program meanwhile.
        if (ExeOf(pid) == want)
            TerminatePinned(fd, pid, termWait, std::chrono::milliseconds(2000));
        if (fd >= 0)
            ::close(fd);
    }
    return !IsProcessRunning(exe);
}

} // namespace qvsys
