#include "testpeers/PackageHttpServer.h"

#include "common/sys/Process.h"
#include "testpeers/LoopbackServer.h"
#include "tests/support/TestTime.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

extern char** environ;

namespace qvpeers {

namespace {

bool Answers(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    ::close(fd);
    return ok;
}

} // namespace

CPackageHttpServer::~CPackageHttpServer()
{
    Stop();
}

bool CPackageHttpServer::Start(const std::filesystem::path& folder)
{
    // A port another process takes between the probe and python's bind: try another.
    for (int attempt = 0; attempt < 3 && m_pid < 0; ++attempt) {
        const int port = FreeLoopbackPort();
        const std::string portText = std::to_string(port);
        std::vector<std::string> args = {"python3", "-m", "http.server", "-b", "127.0.0.1", "-d", folder.string(), portText};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // A peer that waits for its stop signals has them blocked: the server gets a clean mask
        // and default handlers, so that its stop (SIGTERM) ends it at once.
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        qvsys::SetCleanChildSignals(attr);
        pid_t pid = -1;
        const int rc = posix_spawnp(&pid, "python3", &actions, &attr, argv.data(), environ);
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0)
            return false;
        const auto deadline = std::chrono::steady_clock::now() + qvtest::Patient(std::chrono::seconds(20));
        while (std::chrono::steady_clock::now() < deadline) {
            if (Answers(port)) {
                m_pid = pid;
                m_port = port;
                return true;
            }
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                // Ended by a signal, it was stopped (with this peer's group), not refused
                // its port: another start would outlive the stop.
                if (WIFSIGNALED(status))
                    return false;
                pid = -1;
                break; // it ended (the port was taken)
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    return m_pid > 0;
}

void CPackageHttpServer::Stop()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
    m_pid = -1;
    m_port = 0;
}

std::string CPackageHttpServer::BaseUrl(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

} // namespace qvpeers
