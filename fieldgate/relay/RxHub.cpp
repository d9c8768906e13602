#include "fieldgate/relay/RxHub.h"

#include "fieldgate/relay/RxLoop.h"
#include "fieldgate/relay/RxSocket.h"

#include "common/sys/SockError.h"
#include "common/text/StringFormat.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

namespace qvfieldgate {

namespace {
constexpr char kSource[] = "RxHub";
constexpr int kAcceptsPerEvent = 32;

std::string ErrorText(int error)
{
    char buf[256];
    return ::strerror_r(error, buf, sizeof(buf));
}
} // namespace

RxHub::RxHub(IRxHubHost& host) : m_host(host)
{
    SetLoopCount(static_cast<int>(std::thread::hardware_concurrency() * 2));
}

RxHub::~RxHub()
{
    Stop();
    if (m_listenFd >= 0)
        ::close(m_listenFd);
}

void RxHub::SetLoopCount(int loops) { m_loopCount = std::clamp(loops, 1, kMaxLoops); }

int RxHub::Start(int port)
{
    if (m_started)
        return 0;
    m_started = true;
    // A peer that vanished must give a write error, not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    // Each device holds two descriptors: the soft limit of 1024 would stop the relay at a
    // few hundred devices.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    m_port = port;
    for (int i = 0; i < m_loopCount; ++i)
        m_loops.push_back(std::make_unique<CRxLoop>(*this, i == 0));
    for (auto& loop : m_loops)
        loop->Start();
    return 0;
}

void RxHub::Stop()
{
    if (m_loops.empty())
        return;
    m_stopping = true;
    Log(0, "启动退出逻辑...");
    for (auto& loop : m_loops)
        loop->SignalStop();
    int closed = 0;
    for (auto& loop : m_loops) {
        loop->Join();
        closed += loop->ClosedByStop();
    }
    m_loops.clear();
    Log(0, "清理接入设备通知发送完毕.");
    for (int i = 0; i < closed; ++i)
        m_host.SendKeepAlive(kKeepAliveValue);
}

int RxHub::Listen(uv_loop_t* loop)
{
    if (uv_timer_init(loop, &m_listenTimer) != 0) {
        Log(-1, "定时器初始化失败!");
        return -103;
    }
    m_listenTimerInit = true;
    m_listenTimer.data = this;
    const int result = OpenListener();
    if (result != -101)
        return result;
    // Another program holds the port: gateways are told of it only once it is ours.
    uv_timer_start(&m_listenTimer, [](uv_timer_t* t) { static_cast<RxHub*>(t->data)->OnListenTimer(); },
                   m_bindRetryMs, m_bindRetryMs);
    return kRunWaitingForPort;
}

int RxHub::OpenListener()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return ListenerFailed(-2, errno, "初始化TCP监视器失败!");
    const int one = 1;
    if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one)) != 0) {
        const int error = errno;
        ::close(fd);
        return ListenerFailed(-3, error, "设置TCP监视器参数失败!");
    }
    sockaddr_in address{};
    if (m_port < 0 || m_port > 65535 || uv_ip4_addr("0.0.0.0", m_port, &address) != 0) {
        ::close(fd);
        return ListenerFailed(-100, 0, "创建TCP监听对象失败!");
    }
    // The port of a relay that just ended, its connections still in TIME_WAIT, binds again.
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    const auto bindFailed = [&](int error) {
        return ListenerFailed(-101, error, qvtext::FormatStdString("绑定TCP监听对象失败! Port=%d Error=%s", m_port,
                                                                  ErrorText(error).c_str()));
    };
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        const int error = errno;
        ::close(fd);
        return bindFailed(error);
    }
    if (::listen(fd, 128) != 0) {
        const int error = errno;
        ::close(fd);
        // A socket that shares the address option takes the port from us only here.
        if (error == EADDRINUSE)
            return bindFailed(error);
        return ListenerFailed(-102, error, "启动TCP监听失败!");
    }
    const int polled = uv_poll_init_socket(m_loops.front()->Loop(), &m_listenPoll, fd);
    if (polled != 0) {
        ::close(fd);
        return ListenerFailed(-102, -polled, "启动TCP监听失败!");
    }
    m_listenPollInit = true;
    m_listenPoll.data = this;
    m_listenFd = fd;
    m_listenFailures.clear();
    uv_poll_start(&m_listenPoll, UV_READABLE, [](uv_poll_t* p, int, int) { static_cast<RxHub*>(p->data)->OnListenReadable(); });
    sockaddr_in bound{};
    socklen_t len = sizeof(bound);
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len) == 0)
        m_listenPort = ntohs(bound.sin_port);
    return kRunListening;
}

// While the relay waits for its port, each try repeats the last one's failure: said once for
// each step and reason, not at every try.
int RxHub::ListenerFailed(int code, int error, const std::string& line)
{
    if (m_listenFailures.emplace(code, error).second)
        Log(-1, line);
    return code;
}

void RxHub::OnListenTimer()
{
    if (m_stopping)
        return;
    if (m_listenFd < 0) {
        if (OpenListener() != kRunListening)
            return;
        uv_timer_stop(&m_listenTimer);
        m_runResult = kRunListening;
        Log(0, "TCP监视器准备就绪,进入工作状态.");
        return;
    }
    // The pause after a shortage is over: a table still full pauses the listener again.
    uv_poll_start(&m_listenPoll, UV_READABLE, [](uv_poll_t* p, int, int) { static_cast<RxHub*>(p->data)->OnListenReadable(); });
}

void RxHub::OnListenReadable()
{
    if (m_stopping) {
        uv_poll_stop(&m_listenPoll);
        return;
    }
    // A few at a time, so that a crowd at the door does not hold up the devices on this loop.
    for (int i = 0; i < kAcceptsPerEvent; ++i) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            if (const std::uint64_t failed = m_shortage.Accepted())
                Log(0, qvtext::FormatStdString("设备接入恢复. 暂停期间接入失败%llu次.",
                                               static_cast<unsigned long long>(failed)));
            OnConnection(fd);
            continue;
        }
        const int error = errno;
        if (error == EINTR || error == ECONNABORTED)
            continue;
        if (qvsys::IsResourceShortage(error))
            PauseAccepting(error);
        return;
    }
}

// The waiting connection keeps the listener readable: watching it on would spin the loop
// until descriptors are free. It is looked at again after a short pause instead.
void RxHub::PauseAccepting(int error)
{
    uv_poll_stop(&m_listenPoll);
    ++m_acceptShortages;
    if (m_shortage.Failed())
        Log(-1, qvtext::FormatStdString("设备接入失败! Port=%d Error=%s", m_listenPort.load(), ErrorText(error).c_str()));
    uv_timer_start(&m_listenTimer, [](uv_timer_t* t) { static_cast<RxHub*>(t->data)->OnListenTimer(); },
                   qvsys::kShortagePauseMs, 0);
}

void RxHub::CloseListener()
{
    if (m_listenTimerInit && !uv_is_closing(reinterpret_cast<uv_handle_t*>(&m_listenTimer)))
        uv_close(reinterpret_cast<uv_handle_t*>(&m_listenTimer), nullptr);
    if (m_listenPollInit && !uv_is_closing(reinterpret_cast<uv_handle_t*>(&m_listenPoll)))
        uv_close(reinterpret_cast<uv_handle_t*>(&m_listenPoll), [](uv_handle_t* h) {
            auto* hub = static_cast<RxHub*>(h->data);
            ::close(hub->m_listenFd);
            hub->m_listenFd = -1;
        });
}

// Without a listener the other loops have nothing to do.
void RxHub::EndOtherLoops()
{
    for (std::size_t i = 1; i < m_loops.size(); ++i)
        m_loops[i]->SignalStop();
}

void RxHub::OnConnection(int fd)
{
    if (m_stopping) {
        ::close(fd);
        return;
    }
    Log(0, "设备接入申请处理...");
    const int slot = AllocSlot();
    if (slot == 0) {
        ::close(fd);
        return;
    }
    CRxLoop* target = m_loops.front().get();
    for (auto& loop : m_loops)
        if (loop->Load() < target->Load())
            target = loop.get();
    if (!target->Adopt(slot, fd)) {
        ::close(fd);
        FreeSlot(slot);
    }
}

void RxHub::Log(int level, const std::string& text) { m_host.AddLog(level, kSource, text); }

void RxHub::PostNotify(const std::string& ip, int port, int kind)
{
    auto record = std::make_unique<TRxSocketHMNotify>();
    record->ip = ip;
    record->port = port;
    record->kind = kind;
    m_host.PushRxNotify(std::move(record));
}

void RxHub::NoteQueued(std::size_t bytes)
{
    std::size_t peak = m_peakQueued.load();
    while (bytes > peak && !m_peakQueued.compare_exchange_weak(peak, bytes)) {
    }
}

int RxHub::AllocSlot()
{
    std::lock_guard<std::mutex> guard(m_slotLock);
    return m_slots.Alloc();
}

void RxHub::FreeSlot(int slot)
{
    std::lock_guard<std::mutex> guard(m_slotLock);
    m_slots.Free(slot);
}

} // namespace qvfieldgate
