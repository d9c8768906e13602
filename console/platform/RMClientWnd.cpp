/*
 * Keeps the console's session with the platform going: a link thread moves the frames, while this
 * UI-thread object decides when to log on and when each periodic request is due. Init must run
 * before Logon, which passes the server only to a thread that exists. The thread reports through
 * WM_RM_LINK, where wParam 0 means frames to take and another value means a link change, up or
 * down by lParam. Taken frames go to DispatchFrame, and a good logon outcome moves OnPaceTimer
 * from logon requests on to lists, registration and heartbeats.
 */
#include "console/platform/RMClientWnd.h"

#include "common/sys/Clock.h"
#include "common/text/StringFormat.h"
#include "common/text/TimeText.h"
#include "common/wire/LogonRequest.h"
#include "common/wire/SealedJsonBlock.h"
#include "console/model/VQAppState.h"
#include "console/model/XDb.h"

namespace qvconsole {

CRMClientWnd::CRMClientWnd()
    : m_tmCreated(qvsys::Time64()), m_strLogonKey(qvwire::kPlatformLogonKeyDefault)
{
}

CRMClientWnd::~CRMClientWnd()
{
    // After an earlier Shutdown this finds no thread and merely repeats the mark and the timer
    // stops.
    Shutdown();
}

void CRMClientWnd::Init()
{
    // A second call must not replace the running thread.
    if (m_pCommThread)
        return;
    m_pCommThread = std::make_unique<CRMCommThread>();
    // Target and log sink are set before Start, so the thread has both from its first step.
    m_pCommThread->SetWindow(TargetId());
    // The thread ends (Shutdown) before the window goes, so it may call back here.
    m_pCommThread->SetLogSink([this](const std::string& line) { QueueLog(line); });
    m_pCommThread->Start();
    SetTimer(kTakeTimer, kTakeMs);
}

void CRMClientWnd::Logon(const std::string& application, const std::string& account,
                         const std::string& password, const std::string& host, int port)
{
    // The 0 stamp lets new credentials go out without waiting for the 30 s of an earlier request
    // to pass.
    m_tmLastLogon = 0;
    m_strApplication = application;
    m_strAccount = account;
    m_strPassword = password;
    SealLogonRequest(account, password, application);
    m_strServerHost = host;
    m_nServerPort = port;
    if (m_pCommThread) {
        // The thread drops the link without a down notice: forget the logon here, so the next
        // connection logs on with the new settings.
        m_bLinkUp = false;
        m_bLoggedOn = 0;
        m_tmLastBoxStatus = 0;
        m_pCommThread->SetServer(host, port);
        // This goes to the thread's own queue, unlike the same code in OnTimer, which comes back
        // to this object.
        m_pCommThread->Post(WM_RM_LINK, 0, 0);
    }
    KillTimer(kPaceTimer);
    SetTimer(kPaceTimer, kPaceMs);
}

void CRMClientWnd::Shutdown()
{
    // Set first, because messages and timer events already on their way still arrive: OnTimer,
    // OnLinkMessage and OnPaceTimer return at once when they see it.
    m_bClosing = 1;
    KillTimer(kPaceTimer);
    KillTimer(kTakeTimer);
    if (m_pCommThread) {
        m_pCommThread->Stop(30000);
        m_pCommThread.reset();
    }
}

int CRMClientWnd::IsConnected() const
{
    return m_pCommThread && m_pCommThread->IsConnected() ? 1 : 0;
}

// Returns 0 with m_logonBlock ready, or -1 with it empty, which makes SendLogonRequest send
// nothing. The JSON text is kept in both cases.
int CRMClientWnd::SealLogonRequest(const std::string& account, const std::string& password,
                                   const std::string& application)
{
    qvwire::LogonFields fields;
    fields.clientKind = qvwire::LogonRequest::kClientKindConsole;
    fields.application = application;
    fields.account = account;
    fields.password = password;
    fields.versionWord = qvwire::LogonRequest::kClientVersionWord;
    fields.os = qvwire::LogonRequest::CurrentOsInfo();
    m_strLogonJson = qvwire::LogonRequest::BuildJson(fields);
    auto block = qvwire::SealedJsonBlock::Seal(m_strLogonJson, m_strLogonKey);
    if (!block) {
        m_logonBlock.clear();
        return -1;
    }
    m_logonBlock = std::move(*block);
    return 0;
}

void CRMClientWnd::SendLogonRequest(std::int64_t now)
{
    // The pacing calls this every 50 ms until logged on; the check cuts that to one request in 30
    // s.
    if (!qvsys::DueEvery(m_tmLastLogon, now, kLogonEvery))
        return;
    if (m_strLogonJson.empty())
        SealLogonRequest(m_strAccount, m_strPassword, m_strApplication);
    if (m_logonBlock.empty() || !m_pCommThread)
        return;
    // The body is written anew for each request because it carries the time; the sealed block is
    // reused.
    const std::vector<std::uint8_t> body = qvwire::LogonRequest::WriteBody(m_logonBlock, now);
    m_pCommThread->QueueFrame(static_cast<int>(body.size()), body.data(), RM_CMD_LOGON, 0, 1);
    WriteLinkLog(0, "请求登录");
}

void CRMClientWnd::WriteLinkLog(int kind, const std::string& text)
{
    // Tested before the new line is added: with 1024 lines held the next makes 1025, and the one
    // after that empties the log and becomes its only line.
    if (m_log.size() > kLogMaxLines)
        m_log.clear();
    std::string line =
        qvtext::FormatStdStringAny("%s Kind=%d Level=%d %s", qvtext::NowText().c_str(), kind, 0,
                                   text.c_str());
    m_log.push_back(line);
    if (m_logListener)
        m_logListener(m_log.back(), text);
}

void CRMClientWnd::QueueLog(const std::string& text)
{
    {
        std::lock_guard lock(m_logLock);
        m_logQueue.emplace_back(0, text);
    }
    // Posted after the line is in the queue and the lock is released, so OnOutputMsg finds the
    // line there.
    Post(WM_OUTPUT_MSG, 0, 0);
}

// Drains the whole queue on one message. If three lines were queued with three messages, the first
// may write all three and the others find nothing.
void CRMClientWnd::OnOutputMsg()
{
    for (;;) {
        std::pair<int, std::string> item;
        {
            std::lock_guard lock(m_logLock);
            if (m_logQueue.empty())
                return;
            item = std::move(m_logQueue.front());
            m_logQueue.pop_front();
        }
        // Runs outside the lock, so a log listener may call QueueLog without blocking on itself.
        WriteLinkLog(item.first, item.second);
    }
}

void CRMClientWnd::OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam)
{
    if (code == WM_RM_LINK)
        OnLinkMessage(wParam, lParam);
    else if (code == WM_OUTPUT_MSG)
        OnOutputMsg();
}

void CRMClientWnd::OnTimer(std::uint32_t timerId)
{
    if (m_bClosing)
        return;
    if (timerId == kPaceTimer)
        OnPaceTimer(qvsys::Time64());
    else if (timerId == kTakeTimer)
        Post(WM_RM_LINK, 0, 0); // frames are taken even if a notice was lost
}

void CRMClientWnd::OnLinkMessage(qvsys::WPARAM wParam, qvsys::LPARAM lParam)
{
    if (m_bClosing || !m_pCommThread)
        return;
    if (wParam == 0) {
        RMFrameList frames;
        // The batch is held in a local list, so returning partway drops the frames not yet
        // dispatched.
        m_pCommThread->TakeIncoming(frames);
        for (auto& frame : frames) {
            DispatchFrame(*frame);
            if (m_bClosing || !m_pCommThread)
                return; // the dispatcher shut the link down
        }
        return;
    }
    if (lParam != 0) {
        m_bLinkUp = true;
        // A request sent 10 s before the link broke would otherwise hold back the logon on the new
        // connection for another 20 s.
        m_tmLastLogon = 0;
        App().m_strLocalIp = m_pCommThread->LocalIp();
        QueueLog("连接成功!");
    } else {
        m_bLinkUp = false;
        m_bLoggedOn = 0;
        m_tmLastBoxStatus = 0;
        QueueLog("断开连接!");
    }
}

// Works as a ladder: each stage returns until it is passed, so nothing but logon requests leaves
// before logon, and status and heartbeats wait for matching versions and finished registration.
void CRMClientWnd::OnPaceTimer(std::int64_t now)
{
    if (m_bClosing)
        return;
    if (!IsConnected()) {
        // Called on every step while the link is down, until SetVisible(true) is reported.
        if (m_bRevealWhenDown && !m_bVisible && m_reveal)
            m_reveal();
        return;
    }
    if (!m_bLinkUp)
        return; // connected, the up notice still on its way
    if (!m_bLoggedOn) {
        SendLogonRequest(now);
        return;
    }
    PaceFileSend(now);
    // While the mark stands, only the box list is requested, every 180 s.
    if (m_bVersionsDiffer) {
        if (qvsys::DueEvery(m_tmLastBoxList, now, kBoxListEvery))
            RequestBoxList();
        return;
    }
    if (m_bRegisterPending) {
        // A non-zero mode drops the pending mark without registering; with 0, RegisterAllRT is
        // repeated every 30 s for as long as the mark stays.
        if (App().m_nRegistMode != 0) {
            m_bRegisterPending = 0;
        } else {
            if (qvsys::DueEvery(m_tmLastRegister, now, kRegisterEvery))
                RegisterAllRT();
            return;
        }
    }
    if (qvsys::DueEvery(m_tmLastBoxStatus, now, kBoxStatusEvery))
        RequestBoxStatus();
    const std::int64_t sinceCreated = qvsys::SecondsSince(m_tmCreated, now);
    const std::int64_t sinceBeat = qvsys::SecondsSince(m_tmLastHeartbeat, now);
    // Both ages must exceed 60 s, so at exactly 60 nothing is sent. The creation time holds back
    // the first paced heartbeat, when no earlier one is stamped.
    if (sinceCreated > kHeartbeatAfter && sinceBeat > kHeartbeatAfter) {
        m_tmLastHeartbeat = now;
        SendHeartbeat();
    }
}

std::optional<std::int32_t> CRMClientWnd::LogonReplyError(const CRMFrame& frame)
{
    if (frame.Body().size() < 4)
        return std::nullopt;
    // A separate archive over the first four bytes leaves m_recvArchive free for reading the full
    // body.
    qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, frame.Body().data(), 4);
    std::int32_t error = 0;
    ar.ReadInt32(error);
    return error;
}

// On an error m_bLoggedOn is left as it was, but the version check, register mark and heartbeat
// still follow.
void CRMClientWnd::ApplyLogonOutcome(std::int32_t error, std::uint32_t remoteDbVersion)
{
    if (error == 0) {
        m_tmLastBoxList = 0;
        m_bLoggedOn = 1;
        m_bRevealWhenDown = 1;
    }
    CheckDbVersion(remoteDbVersion, "Notify");
    m_bRegisterPending = 1;
    SendHeartbeat();
}

// With local 7, a remote 9 is marked and logged, a remote 0 only logged, and a remote 7 returns
// without clearing an earlier mark. Without a box database the local version counts as 0.
void CRMClientWnd::CheckDbVersion(std::uint32_t remoteDbVersion, const char* what)
{
    const CVQAppState& app = App();
    const std::int32_t local = app.m_pXDb ? app.m_pXDb->m_nVer : 0;
    const auto remote = static_cast<std::int32_t>(remoteDbVersion);
    if (local == remote)
        return;
    if (remote != 0)
        m_bVersionsDiffer = 1;
    WriteLinkLog(0, qvtext::FormatStdStringAny("-->Recv: %s LDbVer=%d RDbVer=%d", what, local,
                                               remote));
}

} // namespace qvconsole
