#pragma once
// CRxSocket: one relayed device, that is the gateway's connection and the connection made
// for it to the device-access server. Lives on the relay's loop thread only.
//
// Each direction has a queue of two blocks: the one being written and the one filling
// behind it. A read goes out with a direct write; only the rest the kernel did not take is
// queued. While a queue holds kHighWater bytes or more, the side that feeds it is not read.
//
//   device --read--> [up: writing | filling] --write--> platform
//   device <--write-- [down: writing | filling] <--read-- platform
#include <uv.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qvfieldgate {

class RxHub;

class CRxSocket {
public:
    CRxSocket(RxHub& hub, int slot);
    CRxSocket(const CRxSocket&) = delete;
    CRxSocket& operator=(const CRxSocket&) = delete;

    // Takes the waiting connection; false when it could not (the object then closes).
    bool Accept(uv_stream_t* listener);
    // Starts the connection to the device-access server, bounded by timeoutMs.
    void ConnectPlatform(const std::string& host, int port, unsigned timeoutMs);
    // Closes both sides; the hub hears of it once every handle is closed.
    void Close(bool notify);
    // Closes the device when nothing passed for idleSeconds; a time ahead counts as now.
    bool IdleClose(std::int64_t now, std::int64_t idleSeconds);

    int Slot() const { return m_slot; }
    const std::string& Ip() const { return m_ip; }
    int Port() const { return m_port; }
    bool IsClosing() const { return m_closing; }

private:
    struct Direction {
        uv_stream_t* from = nullptr;
        uv_stream_t* to = nullptr;
        std::vector<char> writing;
        std::vector<char> filling;
        uv_write_t req{};
        uv_shutdown_t shutdownReq{};
        bool inFlight = false;
        bool eof = false;         // the source ended its stream
        bool shutdownSent = false;
        bool held = false;        // source reads stopped by the high-water mark
        std::size_t Queued() const { return writing.size() + filling.size(); }
    };

    static void OnAlloc(uv_handle_t* handle, std::size_t suggested, uv_buf_t* buf);
    static void OnRead(uv_stream_t* stream, ssize_t nread, const uv_buf_t* buf);
    static void OnWrite(uv_write_t* req, int status);
    static void OnShutdown(uv_shutdown_t* req, int status);
    static void OnConnect(uv_connect_t* req, int status);
    static void OnResolved(uv_getaddrinfo_t* req, int status, struct addrinfo* res);
    static void OnConnectTimeout(uv_timer_t* timer);
    static void OnHandleClosed(uv_handle_t* handle);

    Direction& DirectionFrom(uv_stream_t* source) { return source == m_up.from ? m_up : m_down; }
    void StartConnect(const sockaddr_in& address);
    void PlatformUp();
    void Pass(Direction& d, const char* data, std::size_t n);
    void StartWrite(Direction& d);
    void SourceEnded(Direction& d);
    void MaybeShutdown(Direction& d);
    void ReleaseHandle();

    RxHub& m_hub;
    int m_slot;
    std::string m_ip;
    int m_port = 0;
    uv_tcp_t m_device{};
    uv_tcp_t m_platform{};
    uv_timer_t m_connectTimer{};
    uv_connect_t m_connectReq{};
    uv_getaddrinfo_t m_resolveReq{};
    int m_platformPort = 0;
    int m_openHandles = 0;
    bool m_resolving = false;
    bool m_platformUp = false;
    bool m_closing = false;
    bool m_notify = false;
    std::int64_t m_lastActivity = 0;
    Direction m_up;
    Direction m_down;
};

} // namespace qvfieldgate
