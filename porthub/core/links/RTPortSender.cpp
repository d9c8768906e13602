#include "porthub/core/links/RTPortSender.h"

#include "common/text/StringFormat.h"
#include "common/wire/BinArchive.h"
#include "common/wire/RPFrame.h"
#include "porthub/core/links/PortDataPacker.h"
#include "porthub/core/links/PortOpBody.h"
#include "porthub/core/links/PortOpData.h"
#include "porthub/core/links/RTFlowGate.h"
#include "porthub/core/links/RTLinkDefs.h"
#include "porthub/core/links/RTLinkLog.h"
#include "porthub/core/links/RTPortPathOwner.h"
#include "porthub/core/links/RTTransport.h"
#include "porthub/core/model/PortHubState.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace qvporthub {

CRTPortSender::CRTPortSender(IRTPortPathOwner& owner, CRTLinkLog& log, CRTFlowGate& gate,
                             qvsys::MsgTargetId notices)
    : m_owner(owner),
      m_log(log),
      m_gate(gate),
      m_requestArchive(kRequestArchiveSize),
      m_pDirect(std::make_unique<CRTDirectSend>([notices] { qvsys::PostMsg(notices, WM_RT_DIRECT); }))
{
}

CRTPortSender::~CRTPortSender() = default;

// --- port data ----------------------------------------------------------------------------

int CRTPortSender::Send(const TPortDataOut& out)
{
    m_thread.Check("CRTPortSender::Send");
    const int rc = SendData(out);
    if (rc >= 0 && out.length > 0)
        m_nLocalIn += static_cast<std::uint64_t>(out.length);
    return rc;
}

int CRTPortSender::SendData(const TPortDataOut& out)
{
    m_thread.Check("CRTPortSender::SendData");
    const std::int32_t threshold = PortHubApp().m_nPackThreshold;
    const std::int32_t most = out.most;
    const std::int32_t length = out.length;
    if (most <= 0 || length <= most)
        return SendPiece(out, out.data, length, out.closeFlag, threshold);
    // Several small reads packed one by one would hold this thread for each: packed
    // together they cost one hand-off, and their frames one send. Reads of the offload size
    // already get a job each, packed side by side (together they measured no faster).
    const bool sampled = length >= kOffloadBytes && most < kOffloadBytes && threshold > 0 && most > threshold;
    if (sampled && PortDataBody::WorthPacking(out.data, static_cast<std::size_t>(length))) {
        qvwire::CBinArchive& ar = ControlArchive();
        PortOpBody::WriteDataHead(ar, out.sn, out.guid, out.subCommand, out.uid, 0);
        return SubmitToPacker(ar, out.data, length, most, threshold) ? 0 : -1;
    }
    // Reads whose sample did not shrink go raw, each without a sample of its own.
    if (sampled)
        return SendRawPieces(out);
    const auto* p = static_cast<const std::uint8_t*>(out.data);
    // After a piece that was not sent the rest would leave a gap in the stream.
    for (std::int32_t at = 0; at < length; at += most) {
        if (SendPiece(out, p + at, std::min(most, length - at), 0, threshold) == -1)
            return -1;
    }
    return 0;
}

int CRTPortSender::SendPiece(const TPortDataOut& out, const void* data, std::int32_t length, std::int32_t closeFlag,
                             std::int32_t threshold)
{
    m_thread.Check("CRTPortSender::SendPiece");
    qvwire::CBinArchive& ar = ControlArchive();
    PortOpBody::WriteDataHead(ar, out.sn, out.guid, out.subCommand, out.uid, closeFlag);
    // Data that will not shrink goes raw at once; packing what will is left to the packer.
    const bool large = length >= kOffloadBytes && threshold > 0 && length > threshold;
    if (large && PortDataBody::WorthPacking(data, static_cast<std::size_t>(length)))
        return SubmitToPacker(ar, data, length, 0, threshold) ? 0 : -1;
    // A large chunk whose sample did not shrink is not sampled a second time.
    PortDataBody::Write(ar, data, length, large ? 0 : threshold, PortHubApp().ScrambleKey());
    // Data that does not fit the request archive is not sent cut.
    if (ar.HasOverflow())
        return RefusePortData(kTooLong);
    return SendPayload(ar.Buffer(), ar.Length());
}

int CRTPortSender::SendPayload(const void* body, int length)
{
    m_thread.Check("CRTPortSender::SendPayload");
    if (!m_owner.PathTransport())
        return RefusePortData(kNotReady);
    m_bCarried = true;
    return SendInOrder(RT_CMD_PORT, body, length, {}, true);
}

int CRTPortSender::SendRawPieces(const TPortDataOut& out)
{
    m_thread.Check("CRTPortSender::SendRawPieces");
    if (!m_owner.PathTransport())
        return RefusePortData(kNotReady);
    // Every piece's body back to back in the request archive, their frames written with one
    // send: a send call per piece costs more than the bytes it carries.
    qvwire::CBinArchive& ar = ControlArchive();
    m_rawParts.clear();
    const auto* p = static_cast<const std::uint8_t*>(out.data);
    for (std::int32_t at = 0; at < out.length; at += out.most) {
        const int start = ar.Length();
        PortOpBody::WriteDataHead(ar, out.sn, out.guid, out.subCommand, out.uid, 0);
        PortDataBody::Write(ar, p + at, std::min(out.most, out.length - at), 0, PortHubApp().ScrambleKey());
        m_rawParts.push_back(static_cast<std::uint32_t>(ar.Length() - start));
    }
    // Data that does not fit the request archive is not sent cut.
    if (ar.HasOverflow())
        return RefusePortData(kTooLong);
    m_bCarried = true;
    return SendInOrder(RT_CMD_PORT, ar.Buffer(), ar.Length(), m_rawParts, true) == -1 ? -1 : 0;
}

bool CRTPortSender::SubmitToPacker(const qvwire::CBinArchive& head, const void* data, std::int32_t length,
                                   std::int32_t most, std::int32_t threshold)
{
    m_thread.Check("CRTPortSender::SubmitToPacker");
    IRTTransport* transport = m_owner.PathTransport();
    if (!transport) {
        RefusePortData(kNotReady);
        return false;
    }
    CPortDataPacker& packer = *m_owner.PathPacker(true);
    m_bCarried = true;
    transport->OnNotice(WM_RT_DIRECT);  // what the other thread sends must not overtake this
    packer.SubmitChunks(RT_CMD_PORT, std::vector<std::uint8_t>(head.Buffer(), head.Buffer() + head.Length()), data,
                        length, most, threshold, PortHubApp().ScrambleKey());
    UpdateFlow();
    return true;
}

int CRTPortSender::RefusePortData(const char* why)
{
    m_thread.Check("CRTPortSender::RefusePortData");
    const std::string line = std::string(why) + ",端口数据未发送!";
    m_log.Post("映射服务", line);
    m_log.Show("链路", line);
    m_owner.OnPortDataLost(why);
    return -1;
}

// --- the session's frames -------------------------------------------------------------------

qvwire::CBinArchive& CRTPortSender::ControlArchive()
{
    m_thread.Check("CRTPortSender::ControlArchive");
    m_requestArchive.Reset();
    return m_requestArchive;
}

int CRTPortSender::SendControlArchive(std::uint16_t command)
{
    m_thread.Check("CRTPortSender::SendControlArchive");
    return SendInOrder(command, m_requestArchive.Buffer(), m_requestArchive.Length(), {}, false);
}

int CRTPortSender::SendControl(std::uint16_t command, const void* body, int length)
{
    m_thread.Check("CRTPortSender::SendControl");
    return SendInOrder(command, body, length, {}, false);
}

int CRTPortSender::SendInOrder(std::uint16_t command, const void* body, int length,
                               const std::vector<std::uint32_t>& parts, bool portData)
{
    m_thread.Check("CRTPortSender::SendInOrder");
    CPortDataPacker* packer = m_owner.PathPacker(false);
    if (packer && packer->Waiting() > 0) {
        // Packed data is still on its way: this request keeps its place behind it.
        packer->SubmitReady(command, body, length, parts, portData);
        FlushPacked();
        return 0;
    }
    if (parts.empty())
        return SendNow(command, body, length, portData);
    const int rc = SendPieces(command, static_cast<const std::uint8_t*>(body), parts);
    UpdateFlow();
    ReopenDirect();
    return rc;
}

int CRTPortSender::SendNow(std::uint16_t command, const void* body, int length, bool portData)
{
    m_thread.Check("CRTPortSender::SendNow");
    IRTTransport* transport = m_owner.PathTransport();
    const int rc = transport ? transport->SendFrame(command, body, length) : -1;
    CountSent(length);
    if (rc >= 0 && portData) {
        const auto n = static_cast<std::uint32_t>(length > 0 ? length : 0);
        NoteHandedOff(static_cast<const std::uint8_t*>(body), &n, 1);
    }
    UpdateFlow();
    ReopenDirect();
    // -1: no link to take it (a full or failing one reports through OnTransportLost). A port
    // operation (an open request of a client that came before the link) is only lost: the
    // local side has lost nothing and stays.
    if (rc == -1 && portData)
        RefusePortData(kNotReady);
    return rc;
}

int CRTPortSender::SendPieces(std::uint16_t command, const std::uint8_t* bodies,
                              const std::vector<std::uint32_t>& parts)
{
    m_thread.Check("CRTPortSender::SendPieces");
    IRTTransport* transport = m_owner.PathTransport();
    const int rc = transport ? transport->SendFrames(command, bodies, parts) : -1;
    for (const std::uint32_t n : parts)
        CountSent(static_cast<int>(n));
    if (rc >= 0 && command == RT_CMD_PORT)
        NoteHandedOff(bodies, parts.data(), parts.size());
    if (rc == -1 && command == RT_CMD_PORT)
        RefusePortData(kNotReady);
    return rc;
}

void CRTPortSender::FlushPacked()
{
    m_thread.Check("CRTPortSender::FlushPacked");
    CPortDataPacker* packer = m_owner.PathPacker(false);
    if (!packer)
        return;
    // A body keeps what it was when it was queued: port data is refused as such, the
    // session's own frames and port operations that waited behind it are only lost.
    for (CPortDataPacker::TBody& body : packer->TakeReady()) {
        if (body.parts.empty())
            SendNow(body.command, body.bytes.data(), static_cast<int>(body.bytes.size()), body.portData);
        else
            SendPieces(body.command, body.bytes.data(), body.parts);
    }
    UpdateFlow();
    ReopenDirect();
}

void CRTPortSender::CountSent(int bodyLength)
{
    m_thread.Check("CRTPortSender::CountSent");
    ++m_nFramesSent;
    m_nBytesSent += static_cast<std::uint32_t>(bodyLength > 0 ? bodyLength : 0) + 28u;
}

void CRTPortSender::NoteHandedOff(const std::uint8_t* bodies, const std::uint32_t* lengths, std::size_t count)
{
    m_thread.Check("CRTPortSender::NoteHandedOff");
    IRTTransport* transport = m_owner.PathTransport();
    if (!transport || !transport->TracksStream())
        return;
    // Direct frames written before these went ahead of them (the gate was shut for them).
    TakeDirectMarks();
    // The frames lie at the end of the transport's stream; each gets a mark where it ends.
    std::uint64_t end = transport->StreamQueued();
    for (std::size_t i = 0; i < count; ++i)
        end -= std::min<std::uint64_t>(end, qvwire::RPFrameSize(lengths[i]));
    // Each body says how many of the program's bytes it carries (packed or not): the raw
    // length behind its head.
    for (std::size_t i = 0; i < count; bodies += lengths[i], ++i) {
        qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, bodies, static_cast<int>(lengths[i]));
        std::string sn;
        std::uint8_t guid[16];
        std::int32_t sub = 0, packed = 0, raw = 0;
        ar.ReadStdString(sn);
        ar.ReadRaw(guid, sizeof guid);
        ar.ReadInt32(sub);
        if (sub == PORTOP_TCPCLIENT_MS + PORTOP_DATA)
            ar.ReadRaw(guid, sizeof guid);  // the session head
        ar.ReadInt32(packed);
        ar.ReadInt32(raw);
        if (!ar.HasReadFailure() && raw > 0)
            m_nLocalHanded += static_cast<std::uint64_t>(raw);
        end += qvwire::RPFrameSize(lengths[i]);
        m_marks.push_back({end, m_nLocalHanded});
    }
}

std::uint64_t CRTPortSender::LocalConfirmed()
{
    m_thread.Check("CRTPortSender::LocalConfirmed");
    IRTTransport* transport = m_owner.PathTransport();
    return ConfirmedUpTo(transport ? transport->StreamConfirmed() : 0);
}

void CRTPortSender::TakeDirectMarks()
{
    m_thread.Check("CRTPortSender::TakeDirectMarks");
    m_directMarks.clear();
    m_pDirect->TakeMarks(m_directMarks);
    // The program's bytes a direct frame carries were taken and handed off at once.
    for (const CRTDirectSend::TMark& mark : m_directMarks) {
        m_nLocalIn += mark.local;
        m_nLocalHanded += mark.local;
        m_marks.push_back({mark.streamEnd, m_nLocalHanded});
    }
}

std::uint64_t CRTPortSender::ConfirmedUpTo(std::uint64_t delivered)
{
    m_thread.Check("CRTPortSender::ConfirmedUpTo");
    TakeDirectMarks();
    while (!m_marks.empty() && m_marks.front().streamEnd <= delivered) {
        m_nLocalConfirmed = m_marks.front().local;
        m_marks.pop_front();
    }
    return m_nLocalConfirmed;
}

std::uint64_t CRTPortSender::NoteLoss(std::uint64_t delivered)
{
    m_thread.Check("CRTPortSender::NoteLoss");
    // The connection goes: no direct frame may follow the count (one cut short is lost whole).
    m_pDirect->Shut();
    IRTTransport* transport = m_owner.PathTransport();
    const std::uint64_t confirmed = transport && transport->TracksStream() ? ConfirmedUpTo(delivered) : m_nLocalIn;
    const std::uint64_t local = m_nLocalIn - std::min(m_nLocalIn, confirmed);
    ForgetStream();
    if (local > 0)
        m_log.PostAndShow("映射服务", "链路", qvtext::FormatStdString("未送达数据 %llu 字节,已丢弃!",
                                                                    static_cast<unsigned long long>(local)));
    return local;
}

// --- flow and the direct send ---------------------------------------------------------------

std::size_t CRTPortSender::PendingBytes() const
{
    m_thread.Check("CRTPortSender::PendingBytes");
    CPortDataPacker* packer = m_owner.PathPacker(false);
    const std::size_t packing = packer ? packer->WaitingBytes() : 0;
    IRTTransport* transport = m_owner.PathTransport();
    return packing + (transport ? transport->PendingBytes() : 0);
}

void CRTPortSender::ForgetStream()
{
    m_thread.Check("CRTPortSender::ForgetStream");
    TakeDirectMarks();
    m_nLocalIn = m_nLocalHanded = m_nLocalConfirmed = 0;
    m_marks.clear();
}

void CRTPortSender::UpdateFlow()
{
    m_thread.Check("CRTPortSender::UpdateFlow");
    IRTTransport* transport = m_owner.PathTransport();
    const double rate = transport ? transport->DeliveryRate() : CRTFlowGate::kRateUnknown;
    if (m_gate.Update(PendingBytes(), m_owner.PathUp(), rate) && transport)
        transport->WantDrainNotice(m_gate.LowWater());
}

void CRTPortSender::ReopenDirect()
{
    m_thread.Check("CRTPortSender::ReopenDirect");
    CPortDataPacker* packer = m_owner.PathPacker(false);
    const bool idle = m_owner.PathUp() && !(packer && packer->Waiting() > 0);
    if (IRTTransport* transport = m_owner.PathTransport())
        transport->Settle(idle);
    else
        m_pDirect->Reopen(false, 0);
}

void CRTPortSender::OnDirectNotice()
{
    m_thread.Check("CRTPortSender::OnDirectNotice");
    if (IRTTransport* transport = m_owner.PathTransport())
        transport->OnNotice(WM_RT_DIRECT);
    else
        m_pDirect->Shut();
    ReopenDirect();
}

CRTDirectSend& CRTPortSender::AllowDirect(const std::string& sn, const qvsys::TGuid& guid, std::int32_t subCommand)
{
    m_thread.Check("CRTPortSender::AllowDirect");
    m_pDirect->Allow(sn, guid, subCommand, PortHubApp().m_nPackThreshold, std::string(PortHubApp().ScrambleKey()));
    return *m_pDirect;
}

void CRTPortSender::ForbidDirect()
{
    m_thread.Check("CRTPortSender::ForbidDirect");
    m_pDirect->Forbid();
}

bool CRTPortSender::Carried()
{
    m_thread.Check("CRTPortSender::Carried");
    if (m_pDirect->TakeCarried())
        m_bCarried = true;
    return m_bCarried;
}

void CRTPortSender::ForgetCarried()
{
    m_thread.Check("CRTPortSender::ForgetCarried");
    m_bCarried = false;
    m_pDirect->TakeCarried();
    ForgetStream();
}

} // namespace qvporthub
