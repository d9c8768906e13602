// CRTClientWnd: port requests to the gateway over the RT link (RT_CMD_PORT 102), sent once
// and never awaited, and the routing of the replies (102, and 202 over the tunnel).
#include "porthub/core/links/RTClientWnd.h"

#include "common/text/StringFormat.h"
#include "porthub/core/links/PortOpBody.h"
#include "porthub/core/links/PortOpData.h"
#include "porthub/core/links/PortOpReply.h"
#include "porthub/core/links/PortOpRouter.h"
#include "porthub/core/links/RTLinkDefs.h"
#include "porthub/core/model/Module.h"
#include "porthub/core/model/ModuleMgr.h"
#include "porthub/core/model/PortHubState.h"

#include <string_view>

namespace qvporthub {

using qvtext::FormatStdString;

namespace {

// The view points into the hub state's own bytes and copies nothing. Code that keeps the key past
// the call or takes it to another thread has to copy it, as HoldFrame does.
std::string_view ScrambleKey()
{
    const CPortHubState& app = PortHubApp();
    return std::string_view(reinterpret_cast<const char*>(app.m_scrambleKey.data()), app.m_scrambleKey.size());
}

std::string OpText(std::int32_t subCommand)
{
    return FormatStdString("端口操作... Cmd=%d", subCommand);
}

} // namespace

// Writes the common head into the link's request archive and returns that archive for the
// operands. SendArchive is later given only a command, so it sends whatever was written here:
// finish and send one request before beginning the next, or the two would mix.
qvwire::CBinArchive& CRTClientWnd::BeginPortOp(const std::string& sn, const qvsys::TGuid& guid,
                                               std::int32_t subCommand)
{
    qvwire::CBinArchive& ar = RequestArchive();
    PortOpBody::WriteHead(ar, sn, guid, subCommand);
    return ar;
}

// The result of SendArchive is not passed on and the log line is written either way, so the line
// tells that a request was made, not that it reached the gateway.
void CRTClientWnd::SendPortOp(const std::string& logText)
{
    SendArchive(RT_CMD_PORT);
    LogBoth("映射服务", "链路发送", logText);
}

void CRTClientWnd::RequestSerialOpen(const std::string& sn, const qvsys::TGuid& guid, std::int32_t subCommand,
                                     std::int32_t timeout, const TModuleParams& p)
{
    qvwire::CBinArchive& ar = BeginPortOp(sn, guid, subCommand);
    // The order in this list is the order on the wire: eight int32 values, timeout first. The TCP,
    // UDP and CAN requests put the timeout second instead, so the lists can't be swapped.
    for (std::int32_t v : {timeout, 0, p.m_nSpeed, p.m_nPort, p.m_nBaud, p.m_nDataBits, p.m_nStopBits, p.m_nParity})
        ar.WriteInt32(v);
    SendPortOp(OpText(subCommand));
}

// Target before bind, and each address directly before its port. The TCP, UDP and program link
// requests share this order, so a change here changes all three.
void CRTClientWnd::WriteAddressPair(qvwire::CBinArchive& ar, const std::string& tarAddr, std::int32_t tarPort,
                                    const std::string& bindAddr, std::int32_t bindPort)
{
    ar.WriteString(tarAddr);
    ar.WriteInt32(tarPort);
    ar.WriteString(bindAddr);
    ar.WriteInt32(bindPort);
}

void CRTClientWnd::RequestTcpOpen(const std::string& sn, const qvsys::TGuid& guid, std::int32_t subCommand,
                                  std::int32_t flags, std::int32_t timeout, const TModuleParams& p)
{
    qvwire::CBinArchive& ar = BeginPortOp(sn, guid, subCommand);
    ar.WriteInt32(flags);
    ar.WriteInt32(timeout);
    ar.WriteInt32(0);
    WriteAddressPair(ar, p.m_strTcpTarAddr, p.m_nTcpTarPort, p.m_strTcpBindAddr, p.m_nTcpBindPort);
    SendPortOp(OpText(subCommand));
}

// The operands have the same layout as in RequestTcpOpen, filled from the UDP fields. Nothing in
// them tells the two apart, so the caller's sub-command has to match the method.
void CRTClientWnd::RequestUdpOpen(const std::string& sn, const qvsys::TGuid& guid, std::int32_t subCommand,
                                  std::int32_t flags, std::int32_t timeout, const TModuleParams& p)
{
    qvwire::CBinArchive& ar = BeginPortOp(sn, guid, subCommand);
    ar.WriteInt32(flags);
    ar.WriteInt32(timeout);
    ar.WriteInt32(0);
    WriteAddressPair(ar, p.m_strUdpTarAddr, p.m_nUdpTarPort, p.m_strUdpBindAddr, p.m_nUdpBindPort);
    SendPortOp(OpText(subCommand));
}

void CRTClientWnd::RequestCanOpen(const std::string& sn, const qvsys::TGuid& guid, std::int32_t subCommand,
                                  std::int32_t timeout, const TModuleParams& p)
{
    qvwire::CBinArchive& ar = BeginPortOp(sn, guid, subCommand);
    ar.WriteInt32(0);
    ar.WriteInt32(timeout);
    ar.WriteInt32(0);
    // No count goes ahead of the slots: their number and order are part of the request's format.
    for (std::uint32_t slot : p.CanSlots())
        ar.WriteUInt32(slot);
    SendPortOp(OpText(subCommand));
}

// The addresses come from the TCP fields of the parameters; b and c go out as given, and the text
// follows the address pair as the last operand.
void CRTClientWnd::RequestProgLinkOpen(const std::string& sn, const qvsys::TGuid& guid, std::int32_t subCommand,
                                       std::int32_t b, std::int32_t c, const TModuleParams& p,
                                       const std::string& text)
{
    qvwire::CBinArchive& ar = BeginPortOp(sn, guid, subCommand);
    ar.WriteInt32(b);
    ar.WriteInt32(c);
    ar.WriteInt32(0);
    WriteAddressPair(ar, p.m_strTcpTarAddr, p.m_nTcpTarPort, p.m_strTcpBindAddr, p.m_nTcpBindPort);
    ar.WriteString(text);
    SendPortOp(OpText(subCommand));
}

// A close request is the head alone. The archive reference is dropped because SendPortOp sends the
// same archive. logText becomes a std::string, so it must not be null.
void CRTClientWnd::RequestClose(const std::string& sn, const qvsys::TGuid& guid, std::int32_t subCommand,
                                const char* logText)
{
    BeginPortOp(sn, guid, subCommand);
    SendPortOp(logText);
}

void CRTClientWnd::RequestSerialClose(const std::string& sn, const qvsys::TGuid& guid, std::int32_t subCommand)
{
    RequestClose(sn, guid, subCommand, "请求关闭端口");
}

void CRTClientWnd::RequestTcpClose(const std::string& sn, const qvsys::TGuid& guid, std::int32_t subCommand)
{
    RequestClose(sn, guid, subCommand, "请求关闭TCP端口");
}

void CRTClientWnd::RequestUdpClose(const std::string& sn, const qvsys::TGuid& guid, std::int32_t subCommand)
{
    RequestClose(sn, guid, subCommand, "请求关闭Udp端口");
}

void CRTClientWnd::RequestCanClose(const std::string& sn, const qvsys::TGuid& guid, std::int32_t subCommand)
{
    RequestClose(sn, guid, subCommand, "请求关闭Can端口");
}

void CRTClientWnd::RequestProgLinkClose(const std::string& sn, const qvsys::TGuid& guid, std::int32_t subCommand)
{
    RequestClose(sn, guid, subCommand, "请求关闭TCP端口");
}

// Returns -1 when there is no transport for the packer or the data overflows the archive, and 0
// once the packer has the data, which means queued and not yet sent. Otherwise the result is that
// of SendPortPayload.
int CRTClientWnd::SendPortData(const std::string& sn, const qvsys::TGuid& guid, std::int32_t subCommand,
                               const void* data, std::int32_t length, std::int32_t uid, std::int32_t closeFlag)
{
    qvwire::CBinArchive& ar = BeginPortOp(sn, guid, subCommand);
    // Only this sub-command carries the four extra words between head and data; for the others uid
    // and closeFlag are ignored.
    if (subCommand == PORTOP_TCPCLIENT_MS + PORTOP_DATA) {
        for (std::int32_t v : {uid, closeFlag, 0, 0})
            ar.WriteInt32(v);
    }
    // A threshold of zero or less keeps data of any length away from the packer.
    const std::int32_t threshold = PortHubApp().m_nPackThreshold;
    // Data that will not shrink goes raw at once; packing what will is left to the packer.
    const bool large = length >= kOffloadBytes && threshold > 0 && length > threshold;
    if (large && PortDataBody::WorthPacking(data, static_cast<std::size_t>(length))) {
        // The packer's work ends after this call has returned, so a missing transport has to be
        // reported now.
        const bool transport = m_bUseTunnel ? m_pTunnel != nullptr : m_pSocket != nullptr;
        if (!transport)
            return -1;
        EnsurePacker();
        m_bCarried = true;
        ShutDirect();  // what the other thread sends must not overtake this
        // The head and any extra words are copied out of the request archive, because the next
        // request may refill it before the packer is done.
        m_pPacker->Submit(RT_CMD_PORT, std::vector<std::uint8_t>(ar.Buffer(), ar.Buffer() + ar.Length()), data,
                          length, threshold, ScrambleKey());
        UpdateFlow();
        return 0;
    }
    // A large chunk whose sample did not shrink is not sampled a second time.
    PortDataBody::Write(ar, data, length, large ? 0 : threshold, ScrambleKey());
    // Data that does not fit the request archive is not sent cut.
    if (ar.HasOverflow())
        return -1;
    return SendPortPayload(ar.Buffer(), ar.Length());
}

// Unlike SendPortOp, this hands the send result back to the caller; the log line is written
// whatever it is.
int CRTClientWnd::SendLinkSpeedTest(const std::string& sn, const qvsys::TGuid& guid, std::int32_t subCommand,
                                    std::int32_t a, std::int32_t b)
{
    qvwire::CBinArchive& ar = BeginPortOp(sn, guid, subCommand);
    ar.WriteInt32(a);
    ar.WriteInt32(b);
    const int rc = SendArchive(RT_CMD_PORT);
    const std::string text = FormatStdString("端口操作,链路速度测试.. Cmd=%d", subCommand);
    LogBoth("映射服务", "链路发送", text);
    return rc;
}

// Made on first use, by a large send or a large reply, and kept from then on. The callback
// captures the window's message id and not the window, so a packer thread only posts WM_RT_PACKED,
// and FlushPacked then runs from the window's own message handling.
void CRTClientWnd::EnsurePacker()
{
    if (m_pPacker)
        return;
    const qvsys::MsgTargetId self = TargetId();
    m_pPacker = std::make_unique<CPortDataPacker>([self] { qvsys::PostMsg(self, WM_RT_PACKED); }, kPackThreads);
}

// Takes over the frame and queues it without dispatching; callers run DispatchFrames afterwards.
// The body length added to m_nHeldBytes here is subtracted there when the frame leaves the queue.
void CRTClientWnd::HoldFrame(std::unique_ptr<CRTFrame> frame)
{
    const int length = frame->BodyLength();
    m_nHeldBytes += static_cast<std::size_t>(length);
    THeldFrame held;
    // The mark is taken on arrival, not on dispatch, so time spent waiting in the queue does not
    // change it. Without a source it is 0.
    held.mark = m_receiveMark ? m_receiveMark() : 0;
    // Dispatch uses the same tunnel condition, so a frame it would ignore is not unpacked. A set
    // m_portReplyHandler wants the raw body, so nothing is read ahead for it either.
    const bool portReply =
        frame->Command() == RT_CMD_PORT || (m_bUseTunnel && frame->Command() == RT_CMD_TUNNEL_PORT);
    // Unpacking a large reply here would hold the window's thread for as long: a packer
    // thread does it while the frames before it are dispatched.
    if (portReply && !m_portReplyHandler &&
        PortReplyBody::PackedRawLength(frame->Body(), static_cast<std::size_t>(length)) >= kOffloadBytes) {
        EnsurePacker();
        auto readAhead = std::make_shared<TReadAhead>();
        // Queue and packer job share the frame, so the body stays valid until the later of the two
        // lets go of it.
        std::shared_ptr<const CRTFrame> shared(std::move(frame));
        // The key is copied here, on the calling thread, so the job does not read the hub state
        // from a packer thread.
        m_pPacker->Run([shared, readAhead, key = std::string(ScrambleKey()), self = TargetId()] {
            readAhead->status = PortReplyBody::Read(shared->Body(), static_cast<std::size_t>(shared->BodyLength()),
                                                    key, PortReplyBody::kRTSlack, readAhead->reply);
            // Status and reply must be complete before this store: its release pairs with the
            // acquire in DispatchFrames. The message comes after it, since a window woken earlier
            // would find the reply unfinished, stop, and get no further wake-up for it.
            readAhead->done.store(true, std::memory_order_release);
            qvsys::PostMsg(self, WM_RT_UNPACKED);
        });
        held.frame = std::move(shared);
        held.readAhead = std::move(readAhead);
    } else {
        held.frame = std::move(frame);
    }
    // Small frames queue behind a large one still being unpacked, which keeps the replies in order
    // of arrival.
    m_heldFrames.push_back(std::move(held));
}

// A set handler takes the reply over completely, undecoded. Otherwise the body is decoded and
// routed before this returns.
void CRTClientWnd::OnPortReply(std::uint16_t command, const std::uint8_t* body, int length)
{
    if (m_portReplyHandler) {
        m_portReplyHandler(command, body, length);
        return;
    }
    TPortReply reply;
    // A negative length becomes 0: cast directly, -1 would turn into the largest std::size_t and
    // the read would run far past the body.
    const PortReplyStatus status = PortReplyBody::Read(body, length > 0 ? static_cast<std::size_t>(length) : 0,
                                                       ScrambleKey(), PortReplyBody::kRTSlack, reply);
    RouteReply(reply, status);
}

// Replies decoded ahead by a packer thread and those decoded in OnPortReply meet here, so both get
// the same error handling.
void CRTClientWnd::RouteReply(const TPortReply& reply, PortReplyStatus status)
{
    if (status != PortReplyStatus::Ok) {
        // Only a stream that does not inflate is worth a line; other bad replies just go.
        if (status == PortReplyStatus::InflateFailed)
            PostLinkLog("映射服务", FormatStdString("解码错误! Err:%d", reply.zlibError));
        return;
    }
    PortOpRouter::Route(PortHubApp().m_pModuleMgr.get(), PortOpRouter::Link::RT, reply);
}

} // namespace qvporthub
