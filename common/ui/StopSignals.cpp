#include "common/ui/StopSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iterator>
#include <unistd.h>

namespace qvui {

namespace {

// One watch per process: the handler knows only the pipe's write end.
int g_pipe[2] = {-1, -1};

// A closed terminal or an ended session (SIGHUP) is a stop like the others.
constexpr int kStops[] = {SIGTERM, SIGINT, SIGHUP};
// Started under nohup, the program keeps ignoring SIGHUP.
bool g_watched[std::size(kStops)];

// A second stop during the orderly end ends the program at once.
void RestoreDefaults()
{
    for (std::size_t i = 0; i < std::size(kStops); ++i)
        if (g_watched[i])
            std::signal(kStops[i], SIG_DFL);
}

extern "C" void OnStopSignal(int signo)
{
    const int saved = errno;
    RestoreDefaults();
    const unsigned char byte = static_cast<unsigned char>(signo);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

CStopSignalWatch::CStopSignalWatch(std::function<void()> onStop) : m_onStop(std::move(onStop))
{
    if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    m_notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { OnReadable(); });
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    // Started from a shell script or a peer that blocks them, the program still hears them.
    sigset_t stops;
    sigemptyset(&stops);
    for (std::size_t i = 0; i < std::size(kStops); ++i) {
        struct sigaction before {};
        ::sigaction(kStops[i], nullptr, &before);
        g_watched[i] = !(kStops[i] == SIGHUP && before.sa_handler == SIG_IGN);
        if (!g_watched[i])
            continue;
        ::sigaction(kStops[i], &sa, nullptr);
        sigaddset(&stops, kStops[i]);
    }
    ::pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
}

CStopSignalWatch::~CStopSignalWatch()
{
    if (!m_notifier)
        return;
    RestoreDefaults();
    m_notifier.reset();
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void CStopSignalWatch::OnReadable()
{
    unsigned char bytes[16];
    while (::read(g_pipe[0], bytes, sizeof bytes) > 0) {
    }
    if (m_onStop)
        m_onStop();
}

} // namespace qvui
