#pragma once
// CRTPortSender: the sending side of one RT link's port data, owned by the session
// (CRTClientWnd). Every channel kind hands its port data to Send: the data is cut by the
// kind's read size, sent raw or packed (large or many small reads on the shared packer's
// threads, in the order of the link's requests) and counted; a send the link cannot take is
// reported to the channel, never dropped in silence. The session's own frames (login,
// heartbeat, handshake, keep-alive, port operations) go through SendControl and keep their
// place behind data still being packed. It also keeps the direct-send gate: another thread
// (the remote-programming relay's listener, the serial port's reader) may write port data
// straight to the TCP socket through Direct() while nothing of the link's own waits.
// Link's thread only, but Direct().SendPortData from the channel's thread.
#include "common/sys/Guid.h"
#include "common/sys/MsgTarget.h"
#include "common/sys/ThreadOwner.h"
#include "common/wire/BinArchive.h"
#include "porthub/core/links/RTDirectSend.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace qvporthub {

class CRTFlowGate;
class CRTLinkLog;
class IRTPortPathOwner;

// One channel's port data for the link.
struct TPortDataOut {
    const std::string& sn;
    const qvsys::TGuid& guid;
    std::int32_t subCommand = 0;
    const void* data = nullptr;
    std::int32_t length = 0;
    // The kind's read size: the data go as pieces of at most this many bytes, each its own
    // frame (0: one piece).
    std::int32_t most = 0;
    std::int32_t uid = 0;
    // Ends the session of uid (a single piece only).
    std::int32_t closeFlag = 0;
};

class CRTPortSender {
public:
    static constexpr int kRequestArchiveSize = 2097152;
    // Port data of at least this many bytes is packed on the packer's threads (in the
    // order of the link's requests), smaller data on the caller's.
    static constexpr std::int32_t kOffloadBytes = 8192;

    // notices: the session's message target (WM_RT_DIRECT when a direct frame was cut short).
    CRTPortSender(IRTPortPathOwner& owner, CRTLinkLog& log, CRTFlowGate& gate, qvsys::MsgTargetId notices);
    ~CRTPortSender();
    CRTPortSender(const CRTPortSender&) = delete;
    CRTPortSender& operator=(const CRTPortSender&) = delete;

    // Port data toward the gateway: 0 or more when sent or queued, -1 when a piece was not
    // sent (nothing after it is: the stream would have a gap). A -1 has been logged and told
    // to the lost handler; the caller counts nothing of it as sent and sends no more of the
    // stream it belongs to.
    int Send(const TPortDataOut& out);

    // Every port-data send that does not go ends here, whatever its size or way (raw,
    // packed, in pieces): a line, and the channel's local side is told through the lost
    // handler, never silence. Returns -1.
    static constexpr const char* kNotReady = "链路未就绪";
    static constexpr const char* kTooLong = "端口数据超出请求缓冲";
    // The platform session's refusal names the session; the channel ends only the visitor
    // whose request was refused, since the RT link is still up.
    static constexpr const char* kPlatformNotReady = "平台链路未就绪";
    int RefusePortData(const char* why);

    // The session's own frames and port operations: the result of the transport, or -1 when
    // there is none or it is not ready (the frame is lost, the channel is not told). Counted
    // either way.
    int SendControl(std::uint16_t command, const void* body, int length);
    // The same with the body written by the caller into the reused archive.
    qvwire::CBinArchive& ControlArchive();
    int SendControlArchive(std::uint16_t command);

    // Another thread's door to the TCP socket. AllowDirect lets the channel's port data go
    // that way (returns the door to hand to that thread); ForbidDirect shuts it for good.
    CRTDirectSend& Direct() { return *m_pDirect; }
    CRTDirectSend& AllowDirect(const std::string& sn, const qvsys::TGuid& guid, std::int32_t subCommand);
    void ForbidDirect();

    // The session's events: packed bodies ready (WM_RT_PACKED), a direct frame cut short
    // (WM_RT_DIRECT).
    void FlushPacked();
    void OnDirectNotice();
    // The flow gate looks at the queue again (the transport's queue moved, the link state
    // changed); the direct send opens again once nothing of the link's own waits.
    void UpdateFlow();
    void ReopenDirect();
    // Bytes waiting to be packed or in the transport.
    std::size_t PendingBytes() const;
    // Whether port data went over the current transport since ForgetCarried.
    bool Carried();
    void ForgetCarried();
    // The connection goes with its stream delivered up to `delivered` (a position in it): the
    // local program's bytes that never got there (waiting to be packed, queued, in flight), as
    // they were read, before packing, are told in one line and returned. The stream is
    // forgotten, so a loss is told once; the counters keep what they counted.
    std::uint64_t NoteLoss(std::uint64_t delivered);
    // Local bytes whose frames the peer has confirmed (the marks it passed go; once a tick).
    std::uint64_t LocalConfirmed();
    // Frames and bytes (28 more per frame than its body) sent, direct ones included.
    std::uint32_t FramesSent() const { return m_nFramesSent + m_pDirect->FramesSent(); }
    std::uint32_t BytesSent() const { return m_nBytesSent + m_pDirect->BytesSent(); }

private:
    // portData: a refusal is reported to the channel (RefusePortData); the session's own
    // frames and port operations are only lost.
    int SendNow(std::uint16_t command, const void* body, int length, bool portData);
    // Send's work; Send counts what it took.
    int SendData(const TPortDataOut& out);
    // Bodies that lie back to back: one frame each, one send for the lot (SendFrames' result).
    int SendPieces(std::uint16_t command, const std::uint8_t* bodies, const std::vector<std::uint32_t>& parts);
    // A frame, or with parts several bodies back to back each its own frame in one send;
    // behind packed data still on its way it waits its turn (0).
    int SendInOrder(std::uint16_t command, const void* body, int length, const std::vector<std::uint32_t>& parts,
                    bool portData);
    // One piece, packed above the threshold (0: raw).
    int SendPiece(const TPortDataOut& out, const void* data, std::int32_t length, std::int32_t closeFlag,
                  std::int32_t threshold);
    int SendPayload(const void* body, int length);
    // Reads cut into raw pieces of at most `most` bytes, their frames in one send.
    int SendRawPieces(const TPortDataOut& out);
    // Hands data to the packer behind what the link already queued; false without a transport.
    bool SubmitToPacker(const qvwire::CBinArchive& head, const void* data, std::int32_t length,
                        std::int32_t most, std::int32_t threshold);
    void CountSent(int bodyLength);

    qvsys::CThreadOwner m_thread;
    IRTPortPathOwner& m_owner;
    CRTLinkLog& m_log;
    CRTFlowGate& m_gate;
    qvwire::CBinArchive m_requestArchive;
    std::vector<std::uint32_t> m_rawParts;  // SendRawPieces' body lengths, kept for reuse
    bool m_bCarried = false;                // port data went over the current transport
    std::uint32_t m_nFramesSent = 0;
    std::uint32_t m_nBytesSent = 0;
    // Since the connection began: the local program's bytes taken, those handed to the
    // transport in port-data frames (direct ones included), and those of them the peer
    // confirmed. A mark says where in the transport's stream a hand-off ended and how many
    // local bytes were handed by then.
    struct TStreamMark {
        std::uint64_t streamEnd;
        std::uint64_t local;
    };
    // Port-data bodies handed to the transport: their local bytes and a mark.
    void NoteHandedOff(const std::uint8_t* bodies, const std::uint32_t* lengths, std::size_t count);
    // A new connection's stream: nothing taken, handed or confirmed yet.
    void ForgetStream();
    // Local bytes of the frames that end at or before `delivered` in the stream (their marks go).
    std::uint64_t ConfirmedUpTo(std::uint64_t delivered);
    // The direct frames written since last time: their local bytes, taken and handed, and marks.
    void TakeDirectMarks();
    std::uint64_t m_nLocalIn = 0;
    std::uint64_t m_nLocalHanded = 0;
    std::uint64_t m_nLocalConfirmed = 0;
    std::deque<TStreamMark> m_marks;
    std::vector<CRTDirectSend::TMark> m_directMarks;  // TakeDirectMarks' scratch, kept for reuse
    std::unique_ptr<CRTDirectSend> m_pDirect;
};

} // namespace qvporthub
