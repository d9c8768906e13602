#include "fieldgate/relay/RxLoop.h"

#include "fieldgate/relay/RxHub.h"
#include "fieldgate/relay/RxSocket.h"

#include "common/sys/Clock.h"
#include "common/sys/TsanMarks.h"
#include "common/text/StringFormat.h"

#include <unistd.h>

namespace qvfieldgate {

namespace {

// libuv closes the descriptors a loop keeps for itself (epoll, the signal pipe, the wake-up of
// its async handles) with raw system calls, which ThreadSanitizer does not see: told before
// uv_loop_close, else the next thread that opens one of those numbers looks like a race.
void MarkLoopDescriptorsClosing(const uv_loop_t& loop)
{
    for (const int fd : {loop.backend_fd, loop.signal_pipefd[0], loop.signal_pipefd[1], loop.async_io_watcher.fd,
                         loop.async_wfd, loop.emfile_fd, loop.inotify_fd})
        if (fd >= 0)
            qvsys::MarkClosing(fd);
}

} // namespace

CRxLoop::CRxLoop(RxHub& hub, bool listens)
    : m_hub(hub), m_listens(listens)
{
}

CRxLoop::~CRxLoop() { Join(); }

void CRxLoop::Start() { m_thread = std::thread([this] { Run(); }); }

void CRxLoop::Join()
{
    if (m_thread.joinable())
        m_thread.join();
}

bool CRxLoop::Adopt(int slot, int fd)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_taking)
        return false;
    m_pending.emplace_back(slot, fd);
    ++m_load;
    // A loop still starting takes what waits once it runs.
    if (m_asyncReady)
        uv_async_send(&m_async);
    return true;
}

void CRxLoop::SignalStop()
{
    m_stopAsked = true;
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_asyncReady)
        uv_async_send(&m_async);
}

void CRxLoop::Run()
{
    if (uv_loop_init(&m_loop) != 0) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_taking = false;
        if (m_listens) {
            m_hub.m_runResult = -200;
            m_hub.EndOtherLoops();
        }
        return;
    }
    uv_async_init(&m_loop, &m_async, [](uv_async_t* a) { static_cast<CRxLoop*>(a->data)->OnAsync(); });
    m_async.data = this;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_asyncReady = true;
    }
    // The listening loop may also wait for its port: it runs as one that listens meanwhile.
    int result = RxHub::kRunListening;
    if (m_listens && !Stopping())
        result = m_hub.Listen(&m_loop);
    const int started = result;
    const auto running = [&] { return result == RxHub::kRunListening || result == RxHub::kRunWaitingForPort; };
    if (running() && !Stopping()) {
        if (uv_timer_init(&m_loop, &m_timer) != 0) {
            m_hub.Log(-1, "定时器初始化失败!");
            result = -103;
        } else {
            m_timerInit = true;
            m_timer.data = this;
            // The other loops keep house only while they hold devices: idle, they sleep.
            if (m_listens && !StartTimer()) {
                m_hub.Log(-1, "定时器启动失败!");
                result = -104;
            }
        }
    }
    if (m_listens) {
        if (running() && !Stopping()) {
            m_hub.m_runResult = started;
            if (started == RxHub::kRunListening)
                m_hub.Log(0, "TCP监视器准备就绪,进入工作状态.");
        } else if (!running()) {
            m_hub.EndOtherLoops();
        }
    }
    if (!running() || Stopping())
        StopHere();
    else
        TakePending();
    if (uv_run(&m_loop, UV_RUN_DEFAULT) != 0 && running())
        result = -200;
    MarkLoopDescriptorsClosing(m_loop);
    uv_loop_close(&m_loop);
    if (m_listens)
        m_hub.m_runResult = running() ? 0 : result;
}

bool CRxLoop::Stopping() const { return m_hub.m_stopping || m_stopAsked; }

void CRxLoop::OnAsync()
{
    if (Stopping()) {
        StopHere();
    } else {
        TakePending();
        TakeLookups();
    }
}

void CRxLoop::NoteLookup(int slot)
{
    m_lookingUp.push_back(slot);
}

void CRxLoop::WakeForLookups()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_lookupsAnswered = true;
    if (m_asyncReady)
        uv_async_send(&m_async);
}

void CRxLoop::TakeLookups()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!std::exchange(m_lookupsAnswered, false))
            return;
    }
    // By slot, found again each time: a device that goes on may fail and close at once.
    std::vector<int> slots;
    slots.swap(m_lookingUp);
    for (int slot : slots) {
        const auto it = m_devices.find(slot);
        if (it != m_devices.end() && !it->second->TakeLookup())
            m_lookingUp.push_back(slot);
    }
}

void CRxLoop::TakePending()
{
    std::vector<std::pair<int, int>> pending;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        pending.swap(m_pending);
    }
    for (auto [slot, fd] : pending) {
        auto* device = new CRxSocket(*this, slot);
        if (!device->Open(fd)) {
            device->Close(false);
            continue;
        }
        m_devices[slot] = device;
        if (!uv_is_active(reinterpret_cast<uv_handle_t*>(&m_timer)))
            StartTimer();
        ++m_hub.m_deviceCount;
        m_hub.PostNotify(device->Ip(), device->Port(), RX_NOTIFY_UP);
        m_hub.Log(0, qvtext::FormatStdString("设备接入完成. Addr=%s:%d", device->Ip().c_str(), device->Port()));
        std::string host;
        int port = 0;
        m_hub.m_host.AccessServer(host, port);
        device->ConnectPlatform(host, port, m_hub.m_connectTimeoutMs);
    }
}

void CRxLoop::StopHere()
{
    if (m_stopDone)
        return;
    m_stopDone = true;
    std::vector<std::pair<int, int>> pending;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_taking = false;
        m_asyncReady = false;
        pending.swap(m_pending);
    }
    for (auto [slot, fd] : pending) {
        ::close(fd);
        m_hub.FreeSlot(slot);
        --m_load;
    }
    // Devices closed by the stop are not announced: the program is going away.
    std::vector<CRxSocket*> devices;
    devices.reserve(m_devices.size());
    for (auto& [slot, device] : m_devices)
        if (!device->IsClosing())
            devices.push_back(device);
    m_closedByStop = static_cast<int>(devices.size());
    for (CRxSocket* device : devices)
        device->Close(false);
    if (m_listens)
        m_hub.CloseListener();
    if (m_timerInit)
        uv_close(reinterpret_cast<uv_handle_t*>(&m_timer), nullptr);
    uv_close(reinterpret_cast<uv_handle_t*>(&m_async), nullptr);
}

bool CRxLoop::StartTimer()
{
    return uv_timer_start(&m_timer, [](uv_timer_t* t) { static_cast<CRxLoop*>(t->data)->OnTimer(); },
                          m_hub.m_housekeepingMs, m_hub.m_housekeepingMs) == 0;
}

void CRxLoop::OnTimer()
{
    if (m_hub.m_stopping)
        return;
    if (m_listens)
        ++m_hub.m_tick;
    const std::int64_t now = qvsys::Time64();
    std::vector<CRxSocket*> idle;
    for (auto& [slot, device] : m_devices)
        if (!device->IsClosing())
            idle.push_back(device);
    for (CRxSocket* device : idle)
        device->IdleClose(now, RxHub::kIdleSeconds);
}

void CRxLoop::OnDeviceClosed(CRxSocket* device, bool notify)
{
    const auto it = m_devices.find(device->Slot());
    const bool listed = it != m_devices.end() && it->second == device;
    if (listed) {
        m_devices.erase(it);
        if (m_devices.empty() && !m_listens && !m_stopDone)
            uv_timer_stop(&m_timer);
        --m_hub.m_deviceCount;
        if (notify) {
            m_hub.PostNotify(device->Ip(), device->Port(), RX_NOTIFY_DOWN);
            m_hub.Log(0, qvtext::FormatStdString("设备关闭连接. Addr=%s:%d", device->Ip().c_str(), device->Port()));
        }
    }
    m_hub.FreeSlot(device->Slot());
    --m_load;
    delete device;
}

} // namespace qvfieldgate
