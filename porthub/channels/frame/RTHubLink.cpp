/*
 * Talks to the programming server over one hub socket to get, keep alive and give back a dynamic
 * port. Requests leave through Send, which puts the module's box and guid first in the payload;
 * incoming datagrams must carry the same pair or they are dropped. NegotiatePort reads the socket
 * in a blocking loop, OnSocket reads it on socket events, and both judge a grant with AcceptGrant.
 * Only TakePort changes the stored port, which Release and KeepPort then name to the server.
 * CreateSocket has to come before a negotiation.
 */
#include "porthub/channels/frame/RTHubLink.h"

#include "common/sys/AsyncSocket.h"
#include "common/sys/Clock.h"
#include "common/text/StringFormat.h"
#include "common/text/TextCase.h"
#include "common/wire/BinArchive.h"
#include "porthub/core/links/HubDatagram.h"
#include "porthub/core/links/JTunHubSocket.h"
#include "porthub/core/model/Module.h"

#include <poll.h>

#include <chrono>
#include <thread>

namespace qvporthub {

using qvtext::FormatStdString;

namespace {

// With a socket the wait ends early once a datagram is readable, so a grant is picked up without
// delay; a negative handle sleeps the full time.
void DefaultHubWait(int socket, int ms)
{
    if (socket >= 0) {
        pollfd p{socket, POLLIN, 0};
        ::poll(&p, 1, ms);
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
}

CRTHubLink::WaitFn& HubWaitHook()
{
    // Local to the function, so it is constructed before its first use even if that comes during
    // static initialisation. Empty means DefaultHubWait.
    static CRTHubLink::WaitFn fn;
    return fn;
}

void HubWait(int socket, int ms)
{
    if (HubWaitHook())
        HubWaitHook()(socket, ms);
    else
        DefaultHubWait(socket, ms);
}

} // namespace

CRTHubLink::WaitFn CRTHubLink::SetWait(WaitFn fn)
{
    WaitFn old = std::move(HubWaitHook());
    HubWaitHook() = std::move(fn);
    return old;
}

void CRTHubLink::Pause(int ms) { HubWait(-1, ms); }

CRTHubLink::CRTHubLink(const CModule& module, std::int32_t tunnelLevel, LogFn log)
    : m_module(module), m_log(std::move(log)), m_nTunnelLevel(tunnelLevel)
{
}

// Defined here, where CJTunHubSocket is complete: the header only declares it, and unique_ptr
// needs the full type to delete it.
CRTHubLink::~CRTHubLink() = default;

void CRTHubLink::CreateSocket(qvsys::MsgTargetId owner)
{
    m_thread.Check("CRTHubLink::CreateSocket");
    m_pSocket = std::make_unique<CJTunHubSocket>(owner);
}

bool CRTHubLink::IsOurs(const std::string& sn, const std::uint8_t* guid16) const
{
    return qvtext::CompareNoCase(sn.c_str(), m_module.m_strBoxSn.c_str()) == 0 &&
           qvsys::TGuid::FromBytes(guid16) == m_module.m_guid;
}

void CRTHubLink::Send(std::uint16_t command, bool withPort, std::int32_t port)
{
    m_thread.Check("CRTHubLink::Send");
    if (!m_pSocket)
        return;
    qvwire::CBinArchive ar(1024);
    ar.WriteString(m_module.m_strBoxSn);
    const auto guid = m_module.m_guid.ToBytes();
    ar.WriteRaw(guid.data(), static_cast<int>(guid.size()));
    if (withPort)
        ar.WriteInt32(port);
    THubHeader header;
    header.wCommand = command;
    // Send failures of the hub socket are not the user's business.
    m_pSocket->Send(header, ar.Buffer(), ar.Length());
}

// Reads every field first and tests for failure once, so a short datagram is refused wherever it
// broke off. The port is checked while still unsigned and narrowed afterwards: 0 and 70000 are
// refused, 65535 passes. ax is read only with a nonzero wExtension and is otherwise 0.
std::optional<THubGrant> CRTHubLink::AcceptGrant(const THubDatagram& d) const
{
    qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, d.Payload(), d.PayloadLength());
    std::string sn;
    std::uint8_t guid[16] = {};
    std::uint32_t port = 0;
    THubGrant grant;
    ar.ReadStdString(sn);
    ar.ReadRaw(guid, 16);
    ar.ReadUInt32(port);
    ar.ReadUInt32(grant.code);
    if (d.m_header.wExtension != 0)
        ar.ReadUInt32(grant.ax);
    if (d.m_header.wCommand != HUB_CMD_PORT_GRANT || ar.HasReadFailure() || !IsOurs(sn, guid) || port == 0 ||
        port > 65535)
        return std::nullopt;
    grant.port = static_cast<std::int32_t>(port);
    return grant;
}

void CRTHubLink::TakePort(const THubGrant& grant)
{
    m_thread.Check("CRTHubLink::TakePort");
    m_nDynPort = grant.port;
    m_log("链路协商", FormatStdString("成功! Code=%d:%d Ax:%d)", static_cast<int>(grant.code),
                                      static_cast<int>(grant.port), static_cast<int>(grant.ax)));
}

// Blocks the window's thread until a grant fits or the attempts run out; if nothing arrives, that
// is 61 waits of 100 ms, about 6 seconds. Datagrams with another command are used up here, do not
// reach OnSocket, and cost an attempt each.
int CRTHubLink::NegotiatePort()
{
    m_thread.Check("CRTHubLink::NegotiatePort");
    Send(HUB_CMD_PORT_REQUEST, false, 0);
    for (int attempt = 0; attempt < kNegotiationAttempts; ++attempt) {
        THubDatagram d;
        if (m_pSocket->Receive(d) != 0 || d.m_header.wCommand != HUB_CMD_PORT_GRANT) {
            HubWait(m_pSocket->Handle(), kNegotiationWaitMs);
            continue;
        }
        // Another channel's grant, or one cut short, is skipped without a pause.
        if (const std::optional<THubGrant> grant = AcceptGrant(d)) {
            TakePort(*grant);
            return 0;
        }
    }
    return -1;
}

void CRTHubLink::Release()
{
    m_thread.Check("CRTHubLink::Release");
    Pause(kReleasePauseMs);
    // Without a socket there is no dynamic port to release.
    Send(HUB_CMD_PORT_RELEASE, true, m_nDynPort);
}

void CRTHubLink::KeepPort(std::int64_t now)
{
    m_thread.Check("CRTHubLink::KeepPort");
    // The comparison is strict: 10 seconds after the last keep-alive nothing is sent, at 11 it is.
    // The stamp starts at 0, so a first call with clock time is due at once.
    if (qvsys::SecondsSince(m_tmLastKeep, now) > kKeepEvery) {
        m_tmLastKeep = now;
        Send(HUB_CMD_PORT_KEEP, true, m_nDynPort);
    }
}

// Takes at most one datagram per read event. Link states and releases are logged here; a grant is
// handed back without TakePort, so the stored port stays as it was until the caller takes the new
// one.
CRTHubLink::TNotice CRTHubLink::OnSocket(qvsys::WPARAM socket, qvsys::LPARAM event)
{
    m_thread.Check("CRTHubLink::OnSocket");
    if (!m_pSocket || static_cast<int>(socket) != m_pSocket->Handle())
        return {};
    // The low 16 bits of lParam hold the event code, as in Winsock socket messages.
    if ((event & 0xFFFF) == qvsys::FD_WRITE) {
        m_bWritable = true;
        return {};
    }
    if ((event & 0xFFFF) != qvsys::FD_READ)
        return {};
    THubDatagram d;
    if (m_pSocket->Receive(d) != 0)
        return {};
    const std::uint16_t command = d.m_header.wCommand;
    if (command == HUB_CMD_PORT_GRANT) {
        if (const std::optional<THubGrant> grant = AcceptGrant(d))
            return {ENotice::Granted, *grant};
        return {};
    }
    if (command != HUB_CMD_LINK_STATE && command != HUB_CMD_PORT_RELEASED)
        return {};
    qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, d.Payload(), d.PayloadLength());
    std::string sn;
    std::uint8_t raw[16] = {};
    ar.ReadStdString(sn);
    ar.ReadRaw(raw, 16);
    // Checked before the rest is read or logged, so another channel's notice leaves no line in
    // this log.
    if (ar.HasReadFailure() || !IsOurs(sn, raw))
        return {};
    std::uint32_t ax = 0;
    if (command == HUB_CMD_LINK_STATE) {
        std::uint32_t fault = 0;
        std::string info;
        std::uint32_t code = 0;
        ar.ReadUInt32(fault);
        ar.ReadStdString(info);
        ar.ReadUInt32(code);
        if (d.m_header.wExtension != 0)
            ar.ReadUInt32(ax);
        const char* format = fault != 0 ? "*异常*. 信息:%s Code:%d Ax:%d" : "正常. 信息:%s Code:%d Ax:%d";
        m_log("链路协商", FormatStdString(format, info.c_str(), static_cast<int>(code), static_cast<int>(ax)));
        return {fault != 0 ? ENotice::LinkFault : ENotice::LinkNormal, {}};
    }
    std::uint32_t code = 0;
    ar.ReadUInt32(code);
    if (d.m_header.wExtension != 0)
        ar.ReadUInt32(ax);
    m_log("链路协商", FormatStdString("拆除成功. Code:%d Ax:%d", static_cast<int>(code), static_cast<int>(ax)));
    return {ENotice::Released, {}};
}

} // namespace qvporthub
