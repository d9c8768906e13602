#include "console/platform/RMCommThread.h"

#include "common/sys/Clock.h"
#include "common/text/StringFormat.h"
#include "console/platform/RMCommSocket.h"

namespace qvconsole {

CRMCommThread::CRMCommThread() = default;

CRMCommThread::~CRMCommThread()
{
    Stop();
}

void CRMCommThread::SetServer(const std::string& host, int port)
{
    {
        std::lock_guard lock(m_settingsLock);
        m_strNewHost = host;
        m_nNewPort = port;
        m_bNewSettings = true;
    }
}

int CRMCommThread::QueueFrame(int length, const void* payload, std::uint16_t command,
                              std::uint16_t subCode, std::uint32_t value)
{
    // A payload the platform could not read back is refused here, before it waits in the
    // list (the window's requests never come near it).
    if (length > 0 && static_cast<std::size_t>(length) > CRMCommSocket::kMaxPayload)
        return -1;
    return QueueFrameObject(CRMFrame::Make(command, subCode, value, payload, length));
}

int CRMCommThread::QueueFrameObject(std::unique_ptr<CRMFrame> frame)
{
    if (!frame)
        return -1;
    {
        std::lock_guard lock(m_outgoingLock);
        m_outgoing.push_back(std::move(frame));
    }
    Post(WM_RM_LINK, 1, 0);
    return 0;
}

void CRMCommThread::PostIncoming(std::unique_ptr<CRMFrame> frame)
{
    {
        std::lock_guard lock(m_incomingLock);
        m_incoming.push_back(std::move(frame));
    }
    qvsys::PostMsg(m_window, WM_RM_LINK, 0, 0);
}

void CRMCommThread::TakeIncoming(RMFrameList& list)
{
    std::lock_guard lock(m_incomingLock);
    list.splice(list.end(), m_incoming);
}

std::size_t CRMCommThread::OutgoingCount() const
{
    std::lock_guard lock(m_outgoingLock);
    return m_outgoing.size();
}

std::string CRMCommThread::LocalIp() const
{
    std::lock_guard lock(m_settingsLock);
    return m_strLocalIp;
}

void CRMCommThread::SetLocalIp(const std::string& ip)
{
    std::lock_guard lock(m_settingsLock);
    m_strLocalIp = ip;
}

void CRMCommThread::PostLinkState(bool up)
{
    qvsys::PostMsg(m_window, WM_RM_LINK, 1, up ? 1 : 0);
}

void CRMCommThread::Log(const std::string& line)
{
    if (m_logSink)
        m_logSink(line);
}

bool CRMCommThread::InitInstance()
{
    m_pSocket = std::make_unique<CRMCommSocket>(*this);
    SetTimer(kTickTimer, kTickMs);
    return true;
}

int CRMCommThread::ExitInstance(int runResult)
{
    m_pSocket.reset();
    SetConnected(false);
    return runResult;
}

void CRMCommThread::OnTimer(std::uint32_t timerId)
{
    if (timerId == kTickTimer && !IsQuitting() && m_pSocket)
        OnTick();
}

void CRMCommThread::OnTick()
{
    ++m_nTicks;
    const std::int64_t now = qvsys::Time64();
    if (IsConnected()) {
        if (m_pSocket->IdleTicks() > CRMCommSocket::kIdleTickLimit) {
            m_pSocket->DropLink();
            m_pSocket->ClearIdle();
            return; // what is queued waits for the next connection
        }
        FlushOutgoing();
        return;
    }
    if (!m_attemptPacing.Due(now))
        return;
    m_attemptPacing.Mark(now);
    if (m_strHost.empty() || m_nPort <= 0)
        return;
    Log(qvtext::FormatStdString("开始连接服务器:%s:%d ...", m_strHost.c_str(), m_nPort));
    m_pSocket->Connect(now, m_strHost, m_nPort);
}

void CRMCommThread::FlushOutgoing()
{
    RMFrameList frames;
    {
        std::lock_guard lock(m_outgoingLock);
        frames.swap(m_outgoing);
    }
    while (!frames.empty()) {
        CRMFrame& frame = *frames.front();
        int rc = 0;
        if (frame.IsRaw()) {
            rc = m_pSocket->IsLive() ? m_pSocket->SendRaw(frame.Body().data(), frame.Body().size()) : -1;
        } else {
            const qvwire::RPFrameHeader& h = frame.Header();
            rc = m_pSocket->SendFrame(h.Word0(), h.flags, h.value, frame.Body().data(),
                                      static_cast<int>(frame.Body().size()));
        }
        if (rc == -1)
            break; // the link went down under us: keep the rest, in order, for the next one
        frames.pop_front();
    }
    if (!frames.empty()) {
        std::lock_guard lock(m_outgoingLock);
        m_outgoing.splice(m_outgoing.begin(), frames);
    }
}

void CRMCommThread::OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam)
{
    if (code != WM_RM_LINK || IsQuitting() || !m_pSocket)
        return;
    if (wParam == 0) {
        if (lParam != 0)
            return;
        // New settings: drop the connection at once and let the next tick dial the new
        // server, whenever the last attempt was. The settings are taken here and nowhere
        // else: a tick between SetServer and this reset dials nothing new, so the new server
        // gets one dial, not one from the tick and another after the reset. The window
        // asked for it and has forgotten its logon itself: no down notice.
        {
            std::lock_guard lock(m_settingsLock);
            if (m_bNewSettings) {
                m_strHost = m_strNewHost;
                m_nPort = m_nNewPort;
                m_bNewSettings = false;
            }
        }
        m_pSocket->ResetLink();
        m_pSocket->Assembler().Reset();
        SetConnected(false);
        m_attemptPacing.SetLast(0);
        return;
    }
    if (IsConnected())
        FlushOutgoing();
}

} // namespace qvconsole
