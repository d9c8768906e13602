#pragma once
// An install in patcher_install_child that stops (SIGSTOP) part-way and keeps what it holds,
// the install lock among it, as a hung updater does. It always ends: killed when the test
// leaves it, and killed by a watchdog after a bound, so that code which waits for it makes
// its test fail instead of hang.
#include "common/sys/Process.h"
#include "tests/support/TestSupport.h"

#include <signal.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qvtest {

class CStoppedInstaller {
public:
    // Starts the child with its arguments, to stop at the fault point stopPoint (FileFaults.h).
    CStoppedInstaller(const std::filesystem::path& exe, const std::vector<std::string>& args, long stopPoint,
                      std::chrono::milliseconds watchdog)
    {
        setenv("QV_STOP_POINT", std::to_string(stopPoint).c_str(), 1);
        m_pid = qvsys::StartProcess(exe, args);
        unsetenv("QV_STOP_POINT");
        if (m_pid <= 0)
            return;
        m_watchdog = std::thread([this, limit = Patient(watchdog)] {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!m_cv.wait_for(lock, limit, [this] { return m_cancelled; })) {
                m_fired = true;
                ::kill(m_pid, SIGKILL);
            }
        });
    }
    ~CStoppedInstaller() { Kill(); }
    CStoppedInstaller(const CStoppedInstaller&) = delete;
    CStoppedInstaller& operator=(const CStoppedInstaller&) = delete;

    pid_t Pid() const { return m_pid; }
    // Stopped at its point (state T).
    bool Stopped() const
    {
        std::ifstream in("/proc/" + std::to_string(m_pid) + "/stat");
        const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto close = stat.rfind(')');
        return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'T';
    }
    bool WaitStopped() { return m_pid > 0 && WaitFor([this] { return Stopped(); }); }
    // True when the watchdog had to end it.
    bool WatchdogFired() const { return m_fired; }

    // Lets it go on; true when it then ended of itself, with its exit status in status.
    bool ContinueToEnd(int& status)
    {
        CancelWatchdog();
        if (m_pid <= 0 || ::kill(m_pid, SIGCONT) != 0 || !qvsys::WaitProcessEnd(m_pid, Patient(kWaitLimit)))
            return false;
        status = qvsys::ChildExitStatus(m_pid);
        m_pid = 0;
        return true;
    }
    void Kill()
    {
        CancelWatchdog();
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        qvsys::WaitProcessEnd(m_pid, Patient(kWaitLimit));
        m_pid = 0;
    }

private:
    void CancelWatchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_cancelled = true;
        }
        m_cv.notify_all();
        if (m_watchdog.joinable())
            m_watchdog.join();
    }

    pid_t m_pid = 0;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_cancelled = false;
    std::atomic<bool> m_fired{false};
    std::thread m_watchdog;
};

} // namespace qvtest
