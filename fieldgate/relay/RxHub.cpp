#include "fieldgate/relay/RxHub.h"

#include "fieldgate/relay/RxLoop.h"
#include "fieldgate/relay/RxSocket.h"

#include "common/text/StringFormat.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <thread>

namespace qvfieldgate {

namespace {
constexpr char kSource[] = "RxHub";
} // namespace

RxHub::RxHub(IRxHubHost& host) : m_host(host)
{
    SetLoopCount(static_cast<int>(std::thread::hardware_concurrency() * 2));
}

RxHub::~RxHub() { Stop(); }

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
    if (uv_tcp_init(loop, &m_listener) != 0) {
        Log(-1, "初始化TCP监视器失败!");
        return -2;
    }
    m_listenerInit = true;
    m_listener.data = this;
    if (uv_tcp_nodelay(&m_listener, 1) != 0) {
        Log(-1, "设置TCP监视器参数失败!");
        return -3;
    }
    sockaddr_in address{};
    if (m_port < 0 || m_port > 65535 || uv_ip4_addr("0.0.0.0", m_port, &address) != 0) {
        Log(-1, "创建TCP监听对象失败!");
        return -100;
    }
    if (uv_tcp_bind(&m_listener, reinterpret_cast<const sockaddr*>(&address), 0) != 0) {
        Log(-1, "绑定TCP监听对象失败!");
        return -101;
    }
    const int listened = uv_listen(reinterpret_cast<uv_stream_t*>(&m_listener), 128,
        [](uv_stream_t* s, int status) { static_cast<RxHub*>(s->data)->OnConnection(status); });
    // libuv reports a taken address only when listening starts: that is the bind failing.
    if (listened == UV_EADDRINUSE) {
        Log(-1, "绑定TCP监听对象失败!");
        return -101;
    }
    if (listened != 0) {
        Log(-1, "启动TCP监听失败!");
        return -102;
    }
    sockaddr_storage bound{};
    int len = sizeof(bound);
    if (uv_tcp_getsockname(&m_listener, reinterpret_cast<sockaddr*>(&bound), &len) == 0)
        m_listenPort = ntohs(reinterpret_cast<const sockaddr_in*>(&bound)->sin_port);
    return kRunListening;
}

void RxHub::CloseListener()
{
    if (m_listenerInit && !uv_is_closing(reinterpret_cast<uv_handle_t*>(&m_listener)))
        uv_close(reinterpret_cast<uv_handle_t*>(&m_listener), nullptr);
}

// Without a listener the other loops have nothing to do.
void RxHub::EndOtherLoops()
{
    for (std::size_t i = 1; i < m_loops.size(); ++i)
        m_loops[i]->SignalStop();
}

void RxHub::OnConnection(int status)
{
    if (m_stopping || status != 0)
        return;
    Log(0, "设备接入申请处理...");
    // The connection leaves this loop as a bare descriptor: a libuv handle cannot change
    // loops, so the accepted handle is closed once its socket has a second descriptor.
    auto* accepted = new uv_tcp_t;
    uv_tcp_init(m_listener.loop, accepted);
    int fd = -1;
    uv_os_fd_t raw = -1;
    if (uv_accept(reinterpret_cast<uv_stream_t*>(&m_listener), reinterpret_cast<uv_stream_t*>(accepted)) == 0
        && uv_fileno(reinterpret_cast<uv_handle_t*>(accepted), &raw) == 0)
        fd = ::fcntl(raw, F_DUPFD_CLOEXEC, 0);
    uv_close(reinterpret_cast<uv_handle_t*>(accepted), [](uv_handle_t* h) { delete reinterpret_cast<uv_tcp_t*>(h); });
    if (fd < 0)
        return;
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
