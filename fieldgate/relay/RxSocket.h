#pragma once
// CRxSocket: one relayed device, that is the gateway's connection and the connection made
// for it to the device-access server. Lives on its relay loop's thread only.
//
// Bulk bytes never enter the program: each direction moves them with splice() from the
// source socket into a pipe of its own and from the pipe into the other socket. A pipe
// that holds bytes the destination cannot take yet is the direction's whole queue: while
// it is full the source is not read, so a slow side holds the other back and nothing grows.
// A direction whose pipe is empty and whose last read was short (a request, an answer)
// reads into a small buffer and sends from it instead: two copies of a few bytes cost less
// than two trips through a pipe. What the destination does not take goes into the pipe,
// and the direction splices until the pipe is empty and a read is short again.
//
//   device --splice--> [up pipe] --splice--> platform
//   device <--splice-- [down pipe] <--splice-- platform
#include "common/sys/NameLookup.h"

#include <uv.h>

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace qvfieldgate {

class CRxLoop;
class RxHub;

class CRxSocket {
public:
    CRxSocket(CRxLoop& loop, int slot);
    ~CRxSocket();
    CRxSocket(const CRxSocket&) = delete;
    CRxSocket& operator=(const CRxSocket&) = delete;

    // Takes over an accepted connection's descriptor; false when it could not (the caller
    // then closes the object, which closes the descriptor).
    bool Open(int fd);
    // Starts the connection to the device-access server, bounded by timeoutMs. A host name
    // is looked up on a thread of its own; the loop is woken when the answer is in
    // (CRxLoop::WakeForLookups) and hands it over with TakeLookup.
    void ConnectPlatform(const std::string& host, int port, unsigned timeoutMs);
    // Goes on with the connection once the host's name is known (or closes the device when
    // it is not found); false while the lookup still runs.
    bool TakeLookup();
    // Closes both sides; the loop hears of it once every handle is closed.
    void Close(bool notify);
    // Closes the device when nothing passed for idleSeconds; a time ahead counts as now.
    // Otherwise gives back the pipe of a direction that moved nothing since the last call.
    bool IdleClose(std::int64_t now, std::int64_t idleSeconds);

    int Slot() const { return m_slot; }
    const std::string& Ip() const { return m_ip; }
    int Port() const { return m_port; }
    bool IsClosing() const { return m_closing; }

private:
    struct Direction {
        int from = -1;
        int to = -1;
        int pipe[2] = {-1, -1};   // made when the first bytes come
        std::size_t capacity = 0;
        std::size_t inPipe = 0;
        bool eof = false;          // the source ended its stream
        bool shutdownSent = false;
        bool used = false;         // bytes came in since the last housekeeping round
        bool bulk = false;         // the last read was long: the next one splices
        bool CanRead() const { return !eof && (pipe[0] < 0 || inPipe < capacity); }
    };

    static void OnDeviceEvent(uv_poll_t* poll, int status, int events);
    static void OnPlatformEvent(uv_poll_t* poll, int status, int events);
    static void OnConnectTimeout(uv_timer_t* timer);
    static void OnHandleClosed(uv_handle_t* handle);

    void OnSocketEvent(int status, int events, bool device);
    void StartConnect(const sockaddr_in& address);
    void OnConnected();
    void Readable(Direction& d);
    bool Pass(Direction& d, const char* bytes, std::size_t n);
    bool Drain(Direction& d);
    void SendFailed(Direction& d);
    bool MakePipe(Direction& d);
    static void DropIdlePipe(Direction& d);
    void EndIfDone(Direction& d);
    void UpdatePolls();
    void ReleaseHandle();

    CRxLoop& m_loop;
    RxHub& m_hub;
    int m_slot;
    std::string m_ip;
    std::string m_logSource;        // "IP:port" of the device
    std::string m_platformSource;   // "host:port" of the device-access server
    int m_port = 0;
    int m_deviceFd = -1;
    int m_platformFd = -1;
    uv_poll_t m_devicePoll{};
    uv_poll_t m_platformPoll{};
    uv_timer_t m_connectTimer{};
    bool m_devicePollInit = false;
    bool m_platformPollInit = false;
    int m_deviceEvents = 0;
    int m_platformEvents = 0;
    int m_platformPort = 0;
    int m_openHandles = 0;
    bool m_resolving = false;
    qvsys::CNameLookup m_lookup;
    bool m_connecting = false;
    bool m_platformUp = false;
    bool m_closing = false;
    bool m_notify = false;
    std::int64_t m_lastActivity = 0;
    Direction m_up;
    Direction m_down;
};

} // namespace qvfieldgate
