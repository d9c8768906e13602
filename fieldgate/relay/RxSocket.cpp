#include "fieldgate/relay/RxSocket.h"

#include "fieldgate/relay/RxHub.h"

#include "common/sys/Clock.h"
#include "common/text/StringFormat.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <cstring>

namespace qvfieldgate {

namespace {
CRxSocket* Owner(const void* handleOrReq, void* data)
{
    (void)handleOrReq;
    return static_cast<CRxSocket*>(data);
}
} // namespace

CRxSocket::CRxSocket(RxHub& hub, int slot) : m_hub(hub), m_slot(slot)
{
    uv_tcp_init(&hub.m_loop, &m_device);
    uv_tcp_init(&hub.m_loop, &m_platform);
    uv_timer_init(&hub.m_loop, &m_connectTimer);
    m_device.data = this;
    m_platform.data = this;
    m_connectTimer.data = this;
    m_openHandles = 3;
    m_up.from = reinterpret_cast<uv_stream_t*>(&m_device);
    m_up.to = reinterpret_cast<uv_stream_t*>(&m_platform);
    m_down.from = reinterpret_cast<uv_stream_t*>(&m_platform);
    m_down.to = reinterpret_cast<uv_stream_t*>(&m_device);
    m_up.req.data = this;
    m_down.req.data = this;
    m_up.shutdownReq.data = this;
    m_down.shutdownReq.data = this;
    m_connectReq.data = this;
    m_resolveReq.data = this;
    m_lastActivity = qvsys::Time64();
}

bool CRxSocket::Accept(uv_stream_t* listener)
{
    if (uv_accept(listener, reinterpret_cast<uv_stream_t*>(&m_device)) != 0)
        return false;
    uv_tcp_nodelay(&m_device, 1);
    sockaddr_storage peer{};
    int len = sizeof(peer);
    if (uv_tcp_getpeername(&m_device, reinterpret_cast<sockaddr*>(&peer), &len) != 0
        || peer.ss_family != AF_INET)
        return false;
    const auto* in = reinterpret_cast<const sockaddr_in*>(&peer);
    char ip[INET_ADDRSTRLEN] = {};
    uv_ip4_name(in, ip, sizeof(ip));
    m_ip = ip;
    m_port = ntohs(in->sin_port);
    return true;
}

void CRxSocket::ConnectPlatform(const std::string& host, int port, unsigned timeoutMs)
{
    m_platformPort = port;
    uv_timer_start(&m_connectTimer, &CRxSocket::OnConnectTimeout, timeoutMs, 0);
    sockaddr_in address{};
    if (port > 0 && port <= 65535 && uv_ip4_addr(host.c_str(), port, &address) == 0) {
        StartConnect(address);
        return;
    }
    if (port <= 0 || port > 65535 || host.empty()) {
        Close(true);
        return;
    }
    // A host name: looked up on libuv's worker pool, so the loop never waits for it.
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    if (uv_getaddrinfo(&m_hub.m_loop, &m_resolveReq, &CRxSocket::OnResolved, host.c_str(),
                       nullptr, &hints) == 0)
        m_resolving = true;
    else
        Close(true);
}

void CRxSocket::OnResolved(uv_getaddrinfo_t* req, int status, addrinfo* res)
{
    CRxSocket* self = Owner(req, req->data);
    self->m_resolving = false;
    sockaddr_in address{};
    const bool found = status == 0 && res && res->ai_family == AF_INET;
    if (found) {
        std::memcpy(&address, res->ai_addr, sizeof(address));
        address.sin_port = htons(static_cast<std::uint16_t>(self->m_platformPort));
    }
    uv_freeaddrinfo(res);
    if (self->m_closing) {
        self->ReleaseHandle();
        return;
    }
    if (found)
        self->StartConnect(address);
    else
        self->Close(true);
}

void CRxSocket::StartConnect(const sockaddr_in& address)
{
    if (uv_tcp_connect(&m_connectReq, &m_platform, reinterpret_cast<const sockaddr*>(&address),
                       &CRxSocket::OnConnect) != 0)
        Close(true);
}

void CRxSocket::OnConnect(uv_connect_t* req, int status)
{
    CRxSocket* self = Owner(req, req->data);
    if (self->m_closing)
        return;
    if (status != 0) {
        self->Close(true);   // no platform connection: the device has nobody to talk to
        return;
    }
    self->PlatformUp();
}

void CRxSocket::OnConnectTimeout(uv_timer_t* timer)
{
    CRxSocket* self = Owner(timer, timer->data);
    if (!self->m_platformUp)
        self->Close(true);
}

void CRxSocket::PlatformUp()
{
    uv_timer_stop(&m_connectTimer);
    m_platformUp = true;
    uv_tcp_nodelay(&m_platform, 1);
    // The device is read only from now on: nothing it sends before is dropped, it waits
    // in the kernel.
    if (uv_read_start(m_up.from, &CRxSocket::OnAlloc, &CRxSocket::OnRead) != 0
        || uv_read_start(m_down.from, &CRxSocket::OnAlloc, &CRxSocket::OnRead) != 0)
        Close(true);
}

void CRxSocket::OnAlloc(uv_handle_t* handle, std::size_t, uv_buf_t* buf)
{
    CRxSocket* self = Owner(handle, handle->data);
    buf->base = self->m_hub.m_readBuffer.get();
    buf->len = RxHub::kReadBufferSize;
}

void CRxSocket::OnRead(uv_stream_t* stream, ssize_t nread, const uv_buf_t* buf)
{
    CRxSocket* self = Owner(stream, stream->data);
    if (self->m_closing || nread == 0)
        return;
    Direction& d = self->DirectionFrom(stream);
    if (nread == UV_EOF) {
        self->SourceEnded(d);
        return;
    }
    if (nread < 0) {
        self->Close(true);
        return;
    }
    self->m_lastActivity = qvsys::Time64();
    self->Pass(d, buf->base, static_cast<std::size_t>(nread));
    if (&d == &self->m_up && !self->m_closing)
        self->m_hub.m_host.AddLog(0, qvtext::FormatStdString("%s:%d", self->m_ip.c_str(), self->m_port),
                                  qvtext::FormatStdString("上行数据:Len=%d", static_cast<int>(nread)));
}

void CRxSocket::Pass(Direction& d, const char* data, std::size_t n)
{
    if (!d.inFlight && d.filling.empty()) {
        uv_buf_t b = uv_buf_init(const_cast<char*>(data), static_cast<unsigned>(n));
        const int sent = uv_try_write(d.to, &b, 1);
        if (sent < 0 && sent != UV_EAGAIN) {
            Close(true);
            return;
        }
        const std::size_t taken = sent > 0 ? static_cast<std::size_t>(sent) : 0;
        if (taken == n)
            return;
        d.filling.assign(data + taken, data + n);
        StartWrite(d);
    } else {
        d.filling.insert(d.filling.end(), data, data + n);
    }
    m_hub.NoteQueued(d.Queued());
    if (!d.held && d.Queued() >= RxHub::kHighWater) {
        uv_read_stop(d.from);
        d.held = true;
    }
}

void CRxSocket::StartWrite(Direction& d)
{
    if (d.inFlight || d.filling.empty() || m_closing)
        return;
    d.writing.swap(d.filling);
    d.filling.clear();
    uv_buf_t b = uv_buf_init(d.writing.data(), static_cast<unsigned>(d.writing.size()));
    if (uv_write(&d.req, d.to, &b, 1, &CRxSocket::OnWrite) != 0) {
        Close(true);
        return;
    }
    d.inFlight = true;
}

void CRxSocket::OnWrite(uv_write_t* req, int status)
{
    CRxSocket* self = Owner(req, req->data);
    Direction& d = req == &self->m_up.req ? self->m_up : self->m_down;
    d.inFlight = false;
    if (status != 0 || self->m_closing) {
        self->Close(true);
        return;
    }
    self->m_lastActivity = qvsys::Time64();
    // A drained queue gives its memory back; a busy one keeps its blocks.
    if (d.filling.empty())
        std::vector<char>().swap(d.writing);
    else
        d.writing.clear();
    self->StartWrite(d);
    if (self->m_closing)
        return;
    if (d.held && d.Queued() < RxHub::kHighWater && !d.eof) {
        d.held = false;
        if (uv_read_start(d.from, &CRxSocket::OnAlloc, &CRxSocket::OnRead) != 0) {
            self->Close(true);
            return;
        }
    }
    self->MaybeShutdown(d);
}

void CRxSocket::SourceEnded(Direction& d)
{
    d.eof = true;
    uv_read_stop(d.from);
    MaybeShutdown(d);
}

// A side that ended its stream is passed on as a half close once its bytes are out; when
// both sides have ended, the device is done.
void CRxSocket::MaybeShutdown(Direction& d)
{
    if (!d.eof || d.shutdownSent || d.inFlight || !d.filling.empty())
        return;
    d.shutdownSent = true;
    if (uv_shutdown(&d.shutdownReq, d.to, &CRxSocket::OnShutdown) != 0)
        Close(true);
}

void CRxSocket::OnShutdown(uv_shutdown_t* req, int status)
{
    CRxSocket* self = Owner(req, req->data);
    if (self->m_closing)
        return;
    if (status != 0 || (self->m_up.shutdownSent && self->m_down.shutdownSent))
        self->Close(true);
}

bool CRxSocket::IdleClose(std::int64_t now, std::int64_t idleSeconds)
{
    if (m_lastActivity > now)
        m_lastActivity = now;
    if (m_closing || now - m_lastActivity < idleSeconds)
        return false;
    Close(true);
    return true;
}

void CRxSocket::Close(bool notify)
{
    if (m_closing)
        return;
    m_closing = true;
    m_notify = notify;
    if (m_resolving)
        uv_cancel(reinterpret_cast<uv_req_t*>(&m_resolveReq));
    uv_close(reinterpret_cast<uv_handle_t*>(&m_connectTimer), &CRxSocket::OnHandleClosed);
    uv_close(reinterpret_cast<uv_handle_t*>(&m_platform), &CRxSocket::OnHandleClosed);
    uv_close(reinterpret_cast<uv_handle_t*>(&m_device), &CRxSocket::OnHandleClosed);
}

void CRxSocket::OnHandleClosed(uv_handle_t* handle)
{
    CRxSocket* self = Owner(handle, handle->data);
    --self->m_openHandles;
    self->ReleaseHandle();
}

// Once every handle is closed and no name lookup is pending, the hub frees the device.
void CRxSocket::ReleaseHandle()
{
    if (m_openHandles == 0 && !m_resolving)
        m_hub.OnDeviceClosed(this, m_notify);
}

} // namespace qvfieldgate
