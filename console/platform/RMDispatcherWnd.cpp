/*
 * Ties the console's link window to its command dispatcher and to one file send and one file
 * receive. Frames from the link go into the dispatcher, and the overrides here let it log, queue
 * replies, set the window's logon and registration marks and pass file pieces on. The transfer
 * jobs reach the link through hooks instead of a reference to the window. Outgoing frames are
 * dropped while no link thread exists, and neighbour calls while no seams are set.
 */
#include "console/platform/RMDispatcherWnd.h"

#include "console/model/VQAppState.h"
#include "console/model/XDb.h"
#include "console/platform/RMFrame.h"

namespace qvconsole {

// The dispatcher and both jobs are tied to this object while it is still being built. FileHooks
// only stores lambdas, and m_pSeams, declared first, is already null.
CRMDispatcherWnd::CRMDispatcherWnd()
    : m_dispatcher(*this), m_fileSender(FileHooks()), m_fileReceiver(FileHooks())
{
}

CRMDispatcherWnd::~CRMDispatcherWnd()
{
    // The link thread hands over frames until it stops; stop it while this part still exists.
    Shutdown();
}

// The pointer is held in two places, here for the hooks and KMsg and again in the dispatcher, so
// change it only through this call, and pass null before the seams object goes.
void CRMDispatcherWnd::SetSeams(IRMDispatcherSeams* seams)
{
    m_pSeams = seams;
    m_dispatcher.SetSeams(seams);
}

void CRMDispatcherWnd::DispatchFrame(CRMFrame& frame)
{
    m_dispatcher.DispatchFrame(frame);
}

RMFileLinkHooks CRMDispatcherWnd::FileHooks()
{
    // The hooks run on this window's thread only (dispatch and pacing), and the jobs die
    // with the window, so capturing this is safe.
    RMFileLinkHooks hooks;
    hooks.sendRawFrame = [this](const std::vector<std::uint8_t>& frame) {
        if (CommThread())
            CommThread()->QueueFrameObject(CRMFrame::MakeRaw(frame));
    };
    hooks.sendFrame = [this](std::uint16_t command, std::uint16_t subCode, std::uint32_t value,
                             const std::vector<std::uint8_t>& payload) {
        QueueReply(command, subCode, value, payload.data(), static_cast<int>(payload.size()));
    };
    hooks.syncLog = [this](const std::string& sn, const std::string& text,
                           const std::string& text2, int param) {
        if (!m_pSeams || !App().m_pXDb)
            return;
        if (const CXBox* box = App().m_pXDb->FindBox(sn))
            m_pSeams->LogTransferStatus(*box, text, text2, param);
    };
    hooks.linkLog = [this](const std::string& text) { LinkLog(text); };
    // Read at each call, so a later change of folder is picked up.
    hooks.workDir = [] { return App().m_strWorkDir; };
    return hooks;
}

int CRMDispatcherWnd::StartFileSend(const std::string& sn, std::int32_t value,
                                    std::int32_t pieceSize, std::int32_t timeout,
                                    const std::uint8_t* image, std::size_t length,
                                    std::string& logText)
{
    return m_fileSender.StartFileSend(sn, value, pieceSize, timeout, image, length, logText);
}

void CRMDispatcherWnd::PaceFileSend(std::int64_t /*now*/)
{
    // The send job reads the same clock as the pacing itself.
    m_fileSender.OnPaceTick();
}

// The frame's value word is the byte count of the whole image, as RMFilePiece::BuildFrame writes
// it, not that of this piece.
void CRMDispatcherWnd::HandleFilePiece(const CRMFrame& frame)
{
    const auto& body = frame.Body();
    m_fileReceiver.OnFilePiece(frame.Value(), body.data(), body.size());
}

void CRMDispatcherWnd::HandleFilePieceAck(const CRMFrame& frame)
{
    const auto& body = frame.Body();
    m_fileSender.OnFilePieceAck(body.data(), body.size());
}

// Without seams the result is 0 and the message stays in msg with the caller.
int CRMDispatcherWnd::DispatchKMsg(std::unique_ptr<qvwire::TKMsg>& msg)
{
    return m_pSeams ? m_pSeams->DispatchKMsg(msg) : 0;
}

void CRMDispatcherWnd::LinkLog(const std::string& text)
{
    WriteLinkLog(0, text);
}

void CRMDispatcherWnd::QueueReply(std::uint16_t command, std::uint16_t subCode,
                                  std::uint32_t value, const void* payload, int length)
{
    if (CommThread())
        CommThread()->QueueFrame(length, payload, command, subCode, value);
}

TRMLogonIdentity CRMDispatcherWnd::LogonIdentity() const
{
    return {m_strServerHost, m_strApplication, m_strAccount};
}

void CRMDispatcherWnd::OnLogonSucceeded()
{
    m_tmLastBoxList = 0;
    m_bLoggedOn = 1;
    m_bRevealWhenDown = 1;
}

void CRMDispatcherWnd::StopLogonTimer()
{
    KillTimer(kPaceTimer);
}

void CRMDispatcherWnd::SetVersionsDiffer(int on)
{
    m_bVersionsDiffer = on;
}

// Without clearStamp only the pending mark is set and m_tmLastRegister keeps its time.
void CRMDispatcherWnd::ArmRegisterAll(bool clearStamp)
{
    m_bRegisterPending = 1;
    if (clearStamp)
        m_tmLastRegister = 0;
}

void CRMDispatcherWnd::OnRegisteredAll()
{
    m_bRegisterPending = 0;
    m_tmLastRegister = 0;
    m_tmLastBoxStatus = 0;
}

void CRMDispatcherWnd::ReadKMsgFrame(const CRMFrame& frame)
{
    OnKMsgFrame(frame);
}

} // namespace qvconsole
