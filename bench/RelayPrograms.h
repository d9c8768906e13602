/*
 * Each class starts its relay as a child process in the constructor, waits for its port to show up
 * in /proc/net/tcp, and ends and reaps the process in the destructor, so the object's lifetime
 * brackets the process's. The CPU and memory figures are looked up by pid, which means they have
 * to be read while the object lives. Bridge brings up its fake peers before the program, because
 * their ports go into its settings and arguments. A wait that runs out is not reported by the
 * constructor; for Bridge, Up() tells.
 */
#pragma once
// The programs the bridge benchmark runs on loopback: QVFieldGate itself, logged on to a fake
// platform and reporting to a fake watchdog, and socat in front of the same echo server; and
// what /proc says of them.
#include "bench/BenchSupport.h"
#include "testpeers/FakePlatform.h"
#include "testpeers/FakeWatchdog.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace qvbench {

// Whether anything listens on 127.0.0.1 or 0.0.0.0 at port (from /proc/net/tcp).
inline bool IsListening(int port)
{
    std::ifstream in("/proc/net/tcp");
    std::string line;
    // The table writes ports as four upper-case hex digits: 8080 becomes ":1F90" and 80 becomes
    // ":0050", the last five characters of the local address column.
    char want[8];
    std::snprintf(want, sizeof want, ":%04X", port);
    // The first line holds the column titles.
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string slot, local, remote, state;
        s >> slot >> local >> remote >> state;
        // State 0A is LISTEN; without this test an established connection on the same port would
        // count too.
        if (state == "0A" && local.size() > 5 && local.compare(local.size() - 5, 5, want) == 0)
            return true;
    }
    return false;
}

// CPU seconds used by a process and by its children it has reaped (socat's per-connection
// processes).
inline double CpuSecondsOf(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The program's name stands in parentheses and may itself hold spaces or a ')', so fields are
    // counted from the last one. A process that is gone gives an empty text and ends here with 0.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return 0;
    // Skipping ") " makes the next word field 3, which is where the loop starts its count.
    std::istringstream fields(stat.substr(close + 2));
    std::string f;
    double ticks = 0;
    for (int i = 3; i <= 17 && fields >> f; ++i)
        if (i >= 14)
            ticks += std::atof(f.c_str());   // utime, stime, cutime, cstime
    // With 100 ticks per second, 250 ticks are 2.5 s.
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// 0 when the process is gone or its status has no VmRSS line, as for one that exited but is not
// reaped yet.
inline long RssKiBOf(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

// The program measured: the one built beside this benchmark, or QV_FIELDGATE_EXE when set
// (benchmarks copied out of their build tree take their program along).
inline const char* FieldGateExe()
{
    // A variable set to an empty text counts as not set.
    const char* set = std::getenv("QV_FIELDGATE_EXE");
    return set && *set ? set : QV_FIELDGATE_EXE;
}

// The QVFieldGate program in a folder of its own, relaying to accessPort.
class Bridge {
public:
    // Blocks until the port listens, for at most about 15 s (300 waits of 50 ms), plus the half
    // second of settling.
    explicit Bridge(int accessPort)
    {
        m_dir = qvbench::TempFolder("relay");
        m_platform.SetPassword(std::string("secret"));
        m_platform.Start();
        m_dog.Start();
        port = FreeLoopbackPort();
        // Both files are written through temporary streams, which close at the end of their
        // statement, so the contents are complete before the program starts.
        std::ofstream(m_dir / "QVFieldGate.ini", std::ios::binary)
            << "[Logon]\r\nPlat=0\r\nIpAddr=127.0.0.1\r\nIpPortRM=" << m_platform.Port()
            << "\r\nIpAddrRx=127.0.0.1\r\nIpPortRx=" << accessPort << "\r\nLocalListenPort=" << port
            << "\r\nLocalSearchPort=" << FreeLoopbackPort() << "\r\n";
        std::ofstream(m_dir / "QVFieldGateStart.xml")
            << "<root autohub=\"1\" ent=\"Root\" user=\"ops\" psw=\"secret\" starthide=\"0\"/>";
        // These strings own the text that argv points to and must outlive the spawn call.
        const std::string dir = m_dir.string();
        const std::string dog = std::to_string(m_dog.Port());
        const std::string search = std::to_string(FreeLoopbackPort());
        const char* argv[] = {FieldGateExe(), "--appdir", dir.c_str(), "--watchdog-port", dog.c_str(),
                              "--search-port", search.c_str(), nullptr};
        // The two settings replace inherited ones of the same name, so the loop leaves those out;
        // the lengths 16 and 15 include the '='.
        std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "QV_RUNTIME_DIR=" + dir + "/run"};
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0 && std::strncmp(*e, "QV_RUNTIME_DIR=", 15) != 0)
                env.emplace_back(*e);
        // Pointers are taken only once env is full: growing it could move the strings and leave
        // earlier pointers dangling.
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        if (posix_spawn(&pid, FieldGateExe(), nullptr, nullptr, const_cast<char**>(argv), envp.data()) != 0) {
            // 0 marks that no process exists, which Up() and the destructor check.
            pid = 0;
            return;
        }
        for (int i = 0; i < 300 && !IsListening(port); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Let start-up settle before anyone measures its memory.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    ~Bridge()
    {
        if (pid <= 0) {
            std::error_code ec;
            std::filesystem::remove_all(m_dir, ec);
            return;
        }
        // After this message the program has about 10 s (100 waits of 100 ms) to exit before it is
        // killed.
        m_dog.SendToBridge(qvpeers::CFakeWatchdog::Build(2, 0), true);
        bool ended = false;
        for (int i = 0; i < 100 && !ended; ++i) {
            // A successful wait also reaps the child, so its pid must not be signalled or waited
            // for again.
            ended = ::waitpid(pid, nullptr, WNOHANG) == pid;
            if (!ended)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!ended) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        // The folder goes last, since the program's runtime directory lies in it; the error code
        // keeps a failed removal from throwing.
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    bool Up() const { return pid > 0 && IsListening(port); }
    long RssKiB() const { return RssKiBOf(pid); }
    double CpuSeconds() const { return CpuSecondsOf(pid); }
    std::size_t WatchdogLogFrames() const
    {
        std::size_t n = 0;
        for (const auto& r : m_dog.Received())
            n += r.type == 100 ? 1 : 0;
        return n;
    }
    // The device-read lines the watchdog received: how many, and the lengths they name summed.
    std::pair<std::size_t, std::size_t> WatchdogUpLines() const
    {
        // The number follows the prefix directly: a line starting "上行数据:Len=512" adds one line and
        // 512 bytes.
        static const std::string kUp = "上行数据:Len=";
        std::size_t lines = 0, bytes = 0;
        for (const auto& line : m_dog.LogLines()) {
            if (line.text.compare(0, kUp.size(), kUp) == 0) {
                ++lines;
                bytes += static_cast<std::size_t>(std::atol(line.text.c_str() + kUp.size()));
            }
        }
        return {lines, bytes};
    }

    int port = 0;
    pid_t pid = 0;

private:
    std::filesystem::path m_dir;
    // Members are destroyed after the destructor's body, so both peers still exist while the
    // program shuts down.
    qvpeers::CFakePlatform m_platform;
    qvpeers::CFakeWatchdog m_dog;
};

class Socat {
public:
    explicit Socat(int serverPort)
    {
        port = FreeLoopbackPort();
        // With fork the parent keeps listening and each connection gets a child; otherwise socat
        // would end after the first one.
        const std::string listen = "TCP-LISTEN:" + std::to_string(port) + ",reuseaddr,fork,backlog=1024,nodelay";
        const std::string to = "TCP:127.0.0.1:" + std::to_string(serverPort) + ",nodelay";
        const char* argv[] = {"socat", "-b", "131072", listen.c_str(), to.c_str(), nullptr};
        posix_spawnp(&m_pid, "socat", nullptr, nullptr, const_cast<char**>(argv), environ);
        // Waits at most about 2 s.
        for (int i = 0; i < 100 && !IsListening(port); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    double CpuSeconds() const { return CpuSecondsOf(m_pid); }
    ~Socat()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    int port = 0;

private:
    pid_t m_pid = 0;
};

} // namespace qvbench
