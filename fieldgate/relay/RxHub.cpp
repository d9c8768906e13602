#include "fieldgate/relay/RxHub.h"

#include "fieldgate/relay/RxSocket.h"

#include "common/sys/Clock.h"
#include "common/text/StringFormat.h"

#include <csignal>
#include <mutex>
#include <vector>

namespace qvfieldgate {

namespace {
constexpr char kSource[] = "RxHub";
} // namespace

RxHub::RxHub(IRxHubHost& host) : m_host(host) {}

RxHub::~RxHub() { Stop(); }

int RxHub::Start(int port)
{
    if (m_thread.joinable())
        return 0;
    // A peer that vanished must give a write error, not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    m_port = port;
    m_readBuffer = std::make_unique<char[]>(kReadBufferSize);
    m_thread = std::thread([this] { Run(); });
    return 0;
}

void RxHub::Stop()
{
    if (!m_thread.joinable())
        return;
    m_stopping = true;
    Log(0, "启动退出逻辑...");
    // The loop closes everything on its own thread; an async handle wakes it. A loop that
    // failed at start has already ended.
    {
        std::lock_guard<std::mutex> guard(m_loopLock);
        if (m_loopReady)
            uv_async_send(&m_stopAsync);
    }
    m_thread.join();
    Log(0, "清理接入设备通知发送完毕.");
    for (int i = 0; i < m_closedByStop; ++i)
        m_host.SendKeepAlive(kKeepAliveValue);
    m_closedByStop = 0;
}

void RxHub::Run()
{
    int result = 0;
    if (uv_loop_init(&m_loop) != 0) {
        m_runResult = -200;
        return;
    }
    uv_async_init(&m_loop, &m_stopAsync, [](uv_async_t* a) { static_cast<RxHub*>(a->data)->OnStopSignal(); });
    m_stopAsync.data = this;
    {
        std::lock_guard<std::mutex> guard(m_loopLock);
        m_loopReady = true;
    }
    if (m_stopping) {
        OnStopSignal();
    } else {
        result = Listen();
        if (result == kRunListening) {
            m_runResult = kRunListening;
            Log(0, "TCP监视器准备就绪,进入工作状态.");
        } else {
            OnStopSignal();
        }
    }
    if (uv_run(&m_loop, UV_RUN_DEFAULT) != 0 && result == kRunListening)
        result = -200;
    {
        std::lock_guard<std::mutex> guard(m_loopLock);
        m_loopReady = false;
    }
    uv_loop_close(&m_loop);
    m_runResult = result == kRunListening ? 0 : result;
}

int RxHub::Listen()
{
    if (uv_tcp_init(&m_loop, &m_listener) != 0) {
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
    if (uv_timer_init(&m_loop, &m_timer) != 0) {
        Log(-1, "定时器初始化失败!");
        return -103;
    }
    m_timerInit = true;
    m_timer.data = this;
    if (uv_timer_start(&m_timer, [](uv_timer_t* t) { static_cast<RxHub*>(t->data)->OnTimer(); },
                       m_housekeepingMs, m_housekeepingMs) != 0) {
        Log(-1, "定时器启动失败!");
        return -104;
    }
    return kRunListening;
}

void RxHub::OnStopSignal()
{
    m_stopping = true;
    if (m_stopDone)
        return;
    m_stopDone = true;
    // Devices closed by the stop are not announced: the program is going away.
    std::vector<CRxSocket*> devices;
    devices.reserve(m_devices.size());
    for (auto& [slot, device] : m_devices)
        if (!device->IsClosing())
            devices.push_back(device);
    m_closedByStop = static_cast<int>(devices.size());
    for (CRxSocket* device : devices)
        device->Close(false);
    if (m_listenerInit)
        uv_close(reinterpret_cast<uv_handle_t*>(&m_listener), nullptr);
    if (m_timerInit)
        uv_close(reinterpret_cast<uv_handle_t*>(&m_timer), nullptr);
    uv_close(reinterpret_cast<uv_handle_t*>(&m_stopAsync), nullptr);
}

void RxHub::OnConnection(int status)
{
    if (m_stopping || status != 0)
        return;
    Log(0, "设备接入申请处理...");
    const int slot = m_slots.Alloc();
    auto* device = new CRxSocket(*this, slot);
    if (slot == 0 || !device->Accept(reinterpret_cast<uv_stream_t*>(&m_listener))) {
        device->Close(false);
        return;
    }
    m_devices[slot] = device;
    m_deviceCount = static_cast<int>(m_devices.size());
    PostNotify(device->Ip(), device->Port(), RX_NOTIFY_UP);
    Log(0, qvtext::FormatStdString("设备接入完成. Addr=%s:%d", device->Ip().c_str(), device->Port()));
    std::string host;
    int port = 0;
    m_host.AccessServer(host, port);
    device->ConnectPlatform(host, port, m_connectTimeoutMs);
}

void RxHub::OnTimer()
{
    if (m_stopping)
        return;
    ++m_tick;
    const std::int64_t now = qvsys::Time64();
    std::vector<CRxSocket*> idle;
    for (auto& [slot, device] : m_devices)
        if (!device->IsClosing())
            idle.push_back(device);
    for (CRxSocket* device : idle)
        device->IdleClose(now, kIdleSeconds);
}

void RxHub::OnDeviceClosed(CRxSocket* device, bool notify)
{
    const auto it = m_devices.find(device->Slot());
    const bool listed = it != m_devices.end() && it->second == device;
    if (listed) {
        m_devices.erase(it);
        m_deviceCount = static_cast<int>(m_devices.size());
        m_slots.Free(device->Slot());
        if (notify) {
            PostNotify(device->Ip(), device->Port(), RX_NOTIFY_DOWN);
            Log(0, qvtext::FormatStdString("设备关闭连接. Addr=%s:%d", device->Ip().c_str(), device->Port()));
        }
    } else {
        m_slots.Free(device->Slot());
    }
    delete device;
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

} // namespace qvfieldgate
