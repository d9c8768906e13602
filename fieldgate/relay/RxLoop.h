#pragma once
// CRxLoop: one event loop of the relay, on a thread of its own. A device handed to a loop
// stays on it: its connections, buffers and timers are used on that thread only. The
// first loop also owns the listener and hands each accepted connection to the loop with
// the fewest devices, so that many busy devices use several cores.
#include <uv.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qvfieldgate {

class RxHub;
class CRxSocket;

class CRxLoop {
public:
    CRxLoop(RxHub& hub, bool listens);
    ~CRxLoop();
    CRxLoop(const CRxLoop&) = delete;
    CRxLoop& operator=(const CRxLoop&) = delete;

    void Start();
    void Join();
    // Any thread: gives the loop an accepted connection and its slot. False when the loop
    // takes no more (it is stopping): the caller keeps both.
    bool Adopt(int slot, int fd);
    // Any thread: the loop closes its devices (without notices) and ends.
    void SignalStop();

    // Devices on the loop or on their way to it.
    int Load() const { return m_load.load(); }
    int ClosedByStop() const { return m_closedByStop; }

    RxHub& Hub() { return m_hub; }
    uv_loop_t* Loop() { return &m_loop; }
    // Loop thread: every handle of the device is closed.
    void OnDeviceClosed(CRxSocket* device, bool notify);
    // Loop thread: the device in this slot waits for a name lookup.
    void NoteLookup(int slot);
    // Any thread (a lookup's): a lookup of a device here has its answer.
    void WakeForLookups();

private:
    void Run();
    bool Stopping() const;
    void OnAsync();
    bool StartTimer();
    void OnTimer();
    void StopHere();
    void TakePending();
    void TakeLookups();

    RxHub& m_hub;
    bool m_listens;
    uv_loop_t m_loop{};
    uv_async_t m_async{};
    uv_timer_t m_timer{};
    bool m_timerInit = false;
    bool m_stopDone = false;
    std::mutex m_lock;   // the pending list and the three flags below
    bool m_taking = true;        // connections are accepted until the loop stops
    bool m_asyncReady = false;   // the async handle may be signalled
    bool m_lookupsAnswered = false;
    std::vector<std::pair<int, int>> m_pending;   // slot, descriptor
    std::atomic<int> m_load{0};
    std::atomic<bool> m_stopAsked{false};   // by the hub's stop, or by a listener that failed
    int m_closedByStop = 0;
    // By slot. A device leaves it (and is freed) only in OnDeviceClosed, which runs from
    // libuv's callbacks once its last handle has closed: CRxSocket::Close only starts the
    // closing, so a walk that closes devices never sees the list change under it.
    std::unordered_map<int, CRxSocket*> m_devices;
    std::vector<int> m_lookingUp;   // slots of devices waiting for a name lookup
    std::thread m_thread;
};

} // namespace qvfieldgate
