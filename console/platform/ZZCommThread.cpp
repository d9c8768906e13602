/*
 * Runs the link on one worker thread, driven by a timer and two posted messages. The timer
 * reconnects or keeps the link alive and ages the replies; WM_ZZ_FRAMES drains the socket's
 * reader, and WM_ZZ_SEND drains m_sendList. Other threads reach the worker through QueueSend,
 * TakeReply and the atomic counters, while the socket and the reconnect and keep-alive state
 * belong to the worker alone and carry no lock.
 */
#include "console/platform/ZZCommThread.h"

#include "common/sys/Clock.h"
#include "common/text/StringFormat.h"
#include "console/platform/ZZCallBody.h"
#include "console/platform/ZZDefs.h"
#include "console/platform/ZZLogQueue.h"
#include "console/platform/ZZNoticeQueue.h"
#include "console/platform/ZZSocket.h"

CZZCommThread::CZZCommThread(std::shared_ptr<TZZLogQueue> log, std::shared_ptr<TZZNoticeQueue> notices,
                             std::string host, unsigned port, std::uint32_t tickMs)
    : m_log(std::move(log)), m_notices(std::move(notices)), m_host(std::move(host)), m_port(port),
      m_tickMs(tickMs == 0 ? kDefaultTickMs : tickMs)
{
}

CZZCommThread::~CZZCommThread()
{
    // Stops the worker while this class's members still exist, since its handlers use them.
    Stop();
}

void CZZCommThread::Log(const std::string& text)
{
    if (m_log)
        m_log->Push(std::string(), text);
}

bool CZZCommThread::InitInstance()
{
    Log("启动工作...");
    m_socket = std::make_unique<CZZSocket>(*this);
    SetTimer(kTimerId, m_tickMs);
    return true;
}

int CZZCommThread::ExitInstance(int runResult)
{
    KillTimer(kTimerId);
    // The socket frees the frames its reader still holds.
    m_socket.reset();
    ReleaseAll();
    return runResult;
}

void CZZCommThread::ReleaseAll()
{
    {
        std::lock_guard lock(m_sendLock);
        m_sendList.clear();
    }
    m_replies.Clear();
}

void CZZCommThread::OnTimer(std::uint32_t timerId)
{
    if (timerId != kTimerId || IsQuitting())
        return;
    if (!m_socket->IsLive()) {
        // At the default 1000 ms tick a down link is retried every 5 s; the first attempt too
        // waits for the fifth tick.
        if (++m_reconnectTicks >= kConnectEveryTicks) {
            Log(qvtext::FormatStdString("尝试连接服务器%s:%d", m_host.c_str(), static_cast<int>(m_port)));
            m_reconnectTicks = 0;
            ++m_attempts;
            m_socket->Connect(m_host, m_port);
        }
    } else {
        const std::int64_t now = qvsys::Time64();
        // A clock set back puts m_lastRecv in the future; it then counts as just received. After a
        // connect m_lastRecv is 0, so on a real clock the next tick sends a keep-alive at once.
        const std::int64_t last = m_lastRecv > now ? now : m_lastRecv;
        if (now - last > kIdleSeconds)
            SendKeepAlive();
    }
    m_replies.Expire();
    ++m_ticks;
}

void CZZCommThread::SendKeepAlive()
{
    const std::int64_t now = qvsys::Time64();
    // With the last one at 100, a tick at 105 is held back and one at 110 sends. A clock moved
    // back to 95 also sends, or the pause could last until it caught up.
    if (m_lastKeepAlive != 0 && now - m_lastKeepAlive < kKeepAliveSeconds && now >= m_lastKeepAlive)
        return;
    m_lastKeepAlive = now;
    m_socket->SendFrame(ZZ_CMD_KEEPALIVE, 0, 0, nullptr, 0);
}

void CZZCommThread::OnConnected()
{
    m_connected = true;
    m_reconnectTicks = 0;
    m_lastRecv = 0;
    m_lastKeepAlive = 0;
    Log(qvtext::FormatStdString("连接服务器%s:%d 成功!", m_host.c_str(), static_cast<int>(m_port)));
}

void CZZCommThread::OnDisconnected()
{
    m_connected = false;
    m_lastRecv = 0;
    m_lastKeepAlive = 0;
    // A call waiting for a reply on the lost connection times out.
    m_replies.Clear();
    Log(qvtext::FormatStdString("服务器%s:%d 关闭连接!", m_host.c_str(), static_cast<int>(m_port)));
}

void CZZCommThread::OnFramesReady()
{
    Post(WM_ZZ_FRAMES);
}

void CZZCommThread::QueueSend(TZZSendBuffer buffer)
{
    {
        std::lock_guard lock(m_sendLock);
        m_sendList.push_back(std::move(buffer));
    }
    // Posted after the push, so the worker finds the buffer when the message arrives.
    Post(WM_ZZ_SEND);
}

void CZZCommThread::OnMessage(std::uint32_t code, qvsys::WPARAM, qvsys::LPARAM)
{
    if (IsQuitting())
        return;
    if (code == WM_ZZ_FRAMES)
        OnFramesQueued();
    else if (code == WM_ZZ_SEND)
        OnSendQueued();
}

void CZZCommThread::OnFramesQueued()
{
    qvwire::CRPFrameAssembler& reader = m_socket->Assembler();
    // Cleared before the drain: cleared after it, the mark of a frame arriving in between could be
    // lost.
    reader.ClearFramesReady();
    // The socket's frames are plain CRPFrames.
    while (std::unique_ptr<qvwire::CRPFrame> frame{static_cast<qvwire::CRPFrame*>(reader.TakeFrame())}) {
        m_lastRecv = qvsys::Time64();
        ++m_framesReceived;
        if (frame->Header().command == ZZ_CMD_CALL)
            DecodeCall(*frame);
    }
}

void CZZCommThread::DecodeCall(const qvwire::CRPFrame& frame)
{
    auto msg = std::make_unique<TZZFnMsg>();
    const auto& body = frame.Body();
    const ZZDecodeResult r = DecodeZZCallBody(frame.Header().flags, body.data(), body.size(), *msg);
    if (r != ZZDecodeResult::Ok) {
        // A damaged reply costs only itself; its call times out.
        Log(qvtext::FormatStdString("丢弃异常应答: %s L=%d Z=%d", ZZDecodeResultName(r),
                                    static_cast<int>(body.size()),
                                    static_cast<int>(frame.Header().flags & kZZPackedMask)));
        return;
    }
    msg->tRecv = qvsys::Time64();
    // Sequence 0 has no caller to collect it, so it goes to the notices. A reply that comes after
    // its Call gave up still enters the table and stays until it expires or the link drops.
    if (msg->nSeq != 0)
        m_replies.Add(std::move(msg));
    else if (m_notices)
        m_notices->Push(std::move(msg));
}

void CZZCommThread::OnSendQueued()
{
    for (;;) {
        TZZSendBuffer buffer;
        {
            // The lock covers just the removal, so QueueSend never waits for the socket. One
            // message may send several buffers; the messages left over then find the list empty.
            std::lock_guard lock(m_sendLock);
            if (m_sendList.empty())
                return;
            buffer = std::move(m_sendList.front());
            m_sendList.pop_front();
        }
        ++m_framesSent;
        m_socket->SendFrame(buffer.word0, buffer.word1, buffer.word2, buffer.payload.data(),
                            static_cast<int>(buffer.payload.size()));
    }
}

bool CZZCommThread::GetStat(int which, int& out) const
{
    switch (which) {
    case 0: out = m_connected ? 1 : 0; return true;
    case 1: out = m_attempts; return true;
    case 2: out = m_framesSent; return true;
    case 3: out = m_framesReceived; return true;
    default: return false;
    }
}

// The connected flag and the tick count stay.
void CZZCommThread::ResetStats()
{
    m_attempts = 0;
    m_framesSent = 0;
    m_framesReceived = 0;
}
