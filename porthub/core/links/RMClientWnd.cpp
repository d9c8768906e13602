// The platform session: logon, pacing, socket notices, the session log, the frame dispatch
// (logon and port replies here, the gateway list's frames in CRMBoxList) and the port
// requests that go through the platform.
#include "porthub/core/links/RMClientWnd.h"

#include "common/sys/Clock.h"
#include "common/text/StringFormat.h"
#include "common/wire/BinArchive.h"
#include "common/wire/LogonRequest.h"
#include "common/wire/SealedJsonBlock.h"
#include "porthub/core/links/PlatformSessionLogon.h"
#include "porthub/core/links/PortOpBody.h"
#include "porthub/core/links/PortOpReply.h"
#include "porthub/core/links/PortOpRouter.h"
#include "porthub/core/links/RMClientSocket.h"
#include "porthub/core/model/Module.h"
#include "porthub/core/model/PortHubState.h"

#include <climits>
#include <string_view>

namespace qvporthub {

namespace {

// The stamp is 10 + 1 + 8 + 1 + 3 = 23 characters wide. WriteLog skips it by kStampLength when it
// looks for an earlier line, so the format and that constant must change together.
std::string StampNow()
{
    const qvsys::SYSTEMTIME t = qvsys::GetLocalTime();
    return qvtext::FormatStdString("%04d-%02d-%02d %02d:%02d:%02d %03d", t.wYear, t.wMonth, t.wDay,
                                   t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
}

} // namespace

CRMClientWnd::CRMClientWnd() = default;

CRMClientWnd::~CRMClientWnd()
{
    // Closing the socket calls back into OnLinkReset, so it is done here while the members are
    // still alive.
    Shutdown();
}

void CRMClientWnd::Create()
{
    m_thread.Check("CRMClientWnd::Create");
    if (!m_pSocket)
        m_pSocket = std::make_unique<CRMClientSocket>(*this);
    m_pSocket->SetGeneration(m_nPlatGen);
    m_requests.SetSocket(m_pSocket.get());
}

void CRMClientWnd::Shutdown()
{
    m_thread.Check("CRMClientWnd::Shutdown");
    // The timer goes first so that no tick redials. m_requests then lets go of its pointer, and
    // m_pSocket is emptied before Close, whose OnLinkReset callback thus finds no socket here. A
    // second call finds m_pSocket null and closes nothing.
    KillTimer(kTimerId);
    if (m_pSocket) {
        m_requests.SetSocket(nullptr);
        auto socket = std::move(m_pSocket);
        socket->Close();
    }
}

// The key is used when the block is next built, and a block already sealed keeps the old one, so
// it must be set before Logon.
void CRMClientWnd::SetLogonKey(const std::string& key)
{
    m_strLogonKey = key;
}

void CRMClientWnd::SetPlatGen(int gen)
{
    // Any generation but 0 is folded to 1, so 3 becomes 1. The value is kept even without a
    // socket, since Create passes it on.
    m_nPlatGen = gen == 0 ? 0 : 1;
    if (m_pSocket)
        m_pSocket->SetGeneration(m_nPlatGen);
}

const TServerAddr* CRMClientWnd::NextServer() const
{
    return PortHubApp().NextServer();
}

// Starts a session but does not wait for it: the logon frame goes out from a later OnTimer tick,
// once the connection is up. The result of Connect is not looked at, as the timer tries again
// after a failed start.
void CRMClientWnd::Logon(const std::string& ent, const std::string& user,
                         const std::string& password)
{
    m_thread.Check("CRMClientWnd::Logon");
    m_strEnt = ent;
    m_strUser = user;
    m_strPassword = password;
    BuildLogonBlock();
    Create();
    // Connect returns at once on a live link, so an old session is closed first; that also clears
    // m_bLoggedOn through OnLinkReset, and the new credentials get sent.
    if (m_pSocket->IsConnectedOnly() || m_pSocket->IsOpen())
        m_pSocket->Close();
    m_pSocket->Connect(qvsys::Time64(), true);
    SetTimer(kTimerId, kTimerMs);
}

void CRMClientWnd::SetCustomerLogon(const std::string& sn, const std::string& user,
                                    const std::string& token)
{
    m_strCustomerSn = sn;
    m_strCustomerUser = user;
    m_strCustomerToken = token;
}

void CRMClientWnd::BuildLogonBlock()
{
    std::optional<PlatformSessionLogon::Customer> customer;
    if (PortHubApp().m_nEdition == 2)
        customer = PlatformSessionLogon::Customer{m_strCustomerSn, m_strCustomerUser,
                                                  m_strCustomerToken};
    m_strLogonJson = PlatformSessionLogon::BuildJson(m_strEnt, m_strUser, m_strPassword, customer);
    // Padding follows the sealed block's own rule (1..16 bytes of their count), which is
    // what the platform's reader checks.
    auto sealed = qvwire::SealedJsonBlock::Seal(m_strLogonJson, m_strLogonKey);
    // An empty m_sealed marks a failed seal, and SendLogon sends nothing then.
    m_sealed = sealed ? std::move(*sealed) : std::vector<std::uint8_t>{};
}

void CRMClientWnd::WriteLog(std::int32_t kind, std::int32_t level, const std::string& text)
{
    m_thread.Check("CRMClientWnd::WriteLog");
    // A line that comes again among the last few (a redial's round) moves to the end with
    // its count; the observers hear the bare text and keep their own counts.
    const std::string head = qvtext::FormatStdString("Kind=%d Level=%d ", kind, level);
    // Count gives the text back with a count added when it is a repeat, so a changed length tells
    // that an earlier line may have to go. Find compares from behind the stamp, as the same line
    // was stored with another time.
    const std::string shown = m_logRepeats.Count(head, text);
    if (shown.size() != text.size()) {
        const std::size_t at = CLogRepeats::Find(m_logLines.size(), kStampLength + 1, head + text,
                                                 [&](std::size_t i) -> const std::string& { return m_logLines[i]; });
        if (at < m_logLines.size())
            m_logLines.erase(m_logLines.begin() + static_cast<std::ptrdiff_t>(at));
    }
    // The log is emptied whole, not trimmed: with a limit of 500 it would grow to 501 lines, and
    // the next line would stand alone.
    if (m_logLines.size() > kMaxLogLines)
        m_logLines.clear();
    const std::string line = StampNow() + " " + head + shown;
    m_logLines.push_back(line);
    if (m_statusSink)
        m_statusSink(line, level);
    if (m_pLogonObserver)
        m_pLogonObserver->ShowLogLine(text);
    if (m_pCustomerObserver)
        m_pCustomerObserver->ShowLogLine(text);
}

void CRMClientWnd::SendLogon(std::int64_t now)
{
    // OnLinkWritable zeroes m_tmLastLogon, so the first logon on a new link is due at once; after
    // that an unanswered one is repeated at the kLogonEvery pace.
    if (!qvsys::DueEvery(m_tmLastLogon, now, kLogonEvery))
        return;
    if (m_strLogonJson.empty())
        BuildLogonBlock();
    if (m_sealed.empty())
        return;
    m_requests.SendLogon(m_nPlatGen == 0 ? RM_CMD_LOGON : RM_CMD_LOGON_V2, m_sealed, now);
    WriteLog(0, 0, "请求登录");
}

// Each tick works on the first stage not yet reached: connection, logon, box list, then status and
// heartbeat. The early returns keep that order, so the timer sends nothing but a logon before the
// platform has accepted one.
void CRMClientWnd::OnTimer(std::uint32_t timerId)
{
    m_thread.Check("CRMClientWnd::OnTimer");
    if (timerId != kTimerId || !m_pSocket)
        return;
    const std::int64_t now = qvsys::Time64();
    if (!m_pSocket->IsConnected()) {
        m_pSocket->Connect(now, false);
        return;
    }
    // A heartbeat needs a quiet link and more than 60 seconds since the last one: after 60 none
    // goes, after 61 it does. Dispatch renews m_tmLastReceive with each frame, so a link that
    // keeps delivering gets none.
    auto heartbeat = [&] {
        const std::int64_t idle = qvsys::SecondsSince(m_tmLastReceive, now);
        const std::int64_t sinceBeat = qvsys::SecondsSince(m_tmLastHeartbeat, now);
        if (idle >= kHeartbeatAfter && sinceBeat > 60) {
            m_tmLastHeartbeat = now;
            m_requests.SendBare(RM_CMD_HEARTBEAT);
        }
    };
    if (PortHubApp().m_nEdition == 2) {
        if (!m_bLoggedOn)
            SendLogon(now);
        else
            heartbeat();
        return;
    }
    if (!m_bLoggedOn) {
        SendLogon(now);
        return;
    }
    // While the list is needed, status asks and heartbeats wait, even on ticks where the list is
    // not yet due.
    if (m_boxList.Needed()) {
        if (m_boxList.ListDue(now))
            m_requests.SendBare(m_nPlatGen == 0 ? RM_CMD_BOX_LIST : RM_CMD_BOX_LIST_V2);
        return;
    }
    if (m_nPlatGen == 0 && m_boxList.StatusDue(now))
        m_requests.SendStatusAsk(RM_CMD_BOX_STATUS);
    heartbeat();
}

void CRMClientWnd::OnMessage(std::uint32_t code, qvsys::WPARAM, qvsys::LPARAM)
{
    m_thread.Check("CRMClientWnd::OnMessage");
    if (code == qvwire::WM_RP_FRAME)
        OnFrameReady();
}

void CRMClientWnd::OnLinkReset()
{
    m_thread.Check("CRMClientWnd::OnLinkReset");
    m_bLoggedOn = false;
    m_boxList.ForgetStatus();
}

void CRMClientWnd::OnLinkWritable(int errorCode)
{
    m_thread.Check("CRMClientWnd::OnLinkWritable");
    m_bLoggedOn = false;
    m_tmLastLogon = 0;
    m_boxList.ForgetStatus();
    m_tmLastReceive = qvsys::Time64();
    WriteLog(0, 0, qvtext::FormatStdString("网络通讯准备就绪 ErrCode=%d", errorCode));
}

// The two observers treat a lost link differently. A logon observer stops the timer on anything
// but acceptance; a customer observer stops it only on refusal, so with LinkLost and only a
// customer observer, OnTimer keeps redialling.
void CRMClientWnd::ReportToObservers(std::int32_t code, const std::string& text, LogonOutcome outcome)
{
    // The callbacks may clear the observers or end the dialog: read each slot once.
    if (IPlatformSessionObserver* logon = m_pLogonObserver) {
        if (outcome != LogonOutcome::Accepted)
            KillTimer(kTimerId);
        logon->OnPlatformLogonResult(code, text);
    }
    if (IPlatformSessionObserver* customer = m_pCustomerObserver) {
        // Only a refusal stops the customer dialog's retries; its lost connections keep them.
        if (outcome == LogonOutcome::Refused)
            KillTimer(kTimerId);
        customer->OnPlatformLogonResult(code, text);
    }
}

void CRMClientWnd::OnConnectResult(int errorCode)
{
    m_thread.Check("CRMClientWnd::OnConnectResult");
    if (errorCode == 0) {
        WriteLog(0, 0, "网络连接成功!");
        return;
    }
    m_pSocket->Close();
    // With the 60 second interval and, say, 10 seconds passed here, an attempt begun at 1000 is
    // noted as made at 950, so the next is due at 1010.
    m_pSocket->RetryAfterFailure(kRetryAfterLoss);
    WriteLog(0, -2, "网络连接断开!");
    ReportToObservers(-100, "网络连接中断", LogonOutcome::LinkLost);
}

void CRMClientWnd::OnServerClose(int errorCode)
{
    m_thread.Check("CRMClientWnd::OnServerClose");
    // The socket is closed and its retry set before the observers hear of it, because a callback
    // may start a new Logon, whose attempt these two calls would otherwise close and mistime.
    m_pSocket->Close();
    m_pSocket->RetryAfterFailure(kRetryAfterLoss);
    ReportToObservers(-101, "服务器关闭连接", LogonOutcome::LinkLost);
    WriteLog(0, -9, qvtext::FormatStdString("设备关闭网络连接 ErrCode=%d", errorCode));
}

int CRMClientWnd::SendKMsg(const std::string& sn, std::int32_t kind, std::int32_t param,
                           std::int32_t param2, const std::string& text, const void* data,
                           std::int32_t length)
{
    m_thread.Check("CRMClientWnd::SendKMsg");
    m_requests.SendKMsg(PortHubApp().m_nKMsgHeaderLevel > 0, sn, kind, param, param2, text, data,
                        length);
    return 0;
}

// --- frame handlers ------------------------------------------------------------------

void CRMClientWnd::OnFrameReady()
{
    m_thread.Check("CRMClientWnd::OnFrameReady");
    if (!m_pSocket)
        return;
    qvwire::CRPFrameAssembler& assembler = m_pSocket->Assembler();
    // Handling a logon reply calls the observers, and one of them may end in Shutdown, which
    // destroys the socket; the loop therefore looks at m_pSocket before each use of the assembler.
    while (m_pSocket) {
        qvwire::IQVRPFrame* raw = assembler.TakeFrame();
        if (raw == nullptr)
            break;
        std::unique_ptr<qvwire::CRPFrame> frame(static_cast<qvwire::CRPFrame*>(raw));
        Dispatch(frame->Header(), frame->Body().data(), frame->Body().size());
    }
}

void CRMClientWnd::Dispatch(const qvwire::RPFrameHeader& header, const std::uint8_t* p,
                            std::size_t n)
{
    m_thread.Check("CRMClientWnd::Dispatch");
    m_tmLastReceive = qvsys::Time64();
    if (m_nPlatGen == 0) {
        switch (header.command) {
        case RM_CMD_LOGON:
            OnLogonReply(header, p, n);
            m_boxList.CheckVersion(header.value);
            break;
        case RM_CMD_BOX_STATUS:
            m_boxList.TakeStatus(header, p, n);
            break;
        case RM_CMD_BOX_LIST:
            m_boxList.TakeList(header, p, n, m_nPlatGen);
            break;
        case RM_CMD_RT_VALUES:
            m_boxList.CheckVersion(header.value);
            m_boxList.TakeValuePush(p, n, [this] { WriteLog(0, 0, "设备状态变化帧."); });
            break;
        case RM_CMD_PORT:
            OnPortReply(p, n);
            break;
        default:
            break;
        }
        return;
    }
    switch (header.command) {
    case RM_CMD_LOGON_V2:
        if (n > 0) {
            OnLogonReply(header, p, n);
            // No list version is compared in this generation, so each logon reply with a body
            // makes the list needed. The zero heartbeat time leaves only the idle test to hold
            // back the next heartbeat.
            m_boxList.SetNeeded();
            m_tmLastHeartbeat = 0;
        }
        break;
    case RM_CMD_BOX_LIST_V2:
        if (header.subCode == 0 && n > 0)
            m_boxList.TakeList(header, p, n, m_nPlatGen);
        break;
    case RM_CMD_PORT:
        OnPortReply(p, n);
        break;
    default:
        break;
    }
}

void CRMClientWnd::OnLogonReply(const qvwire::RPFrameHeader&, const std::uint8_t* p, std::size_t n)
{
    if (n > INT_MAX)
        return;
    qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, p, static_cast<int>(n));
    std::int32_t result = 0, level = 0, unused = 0;
    std::string reason, xml, unusedText;
    ar.ReadInt32(result);
    ar.ReadString(reason);
    // Both layouts open with result and reason. Generation 0 goes on with the level and the XML;
    // the other has a number and a text in between that are read only to reach the XML.
    if (m_nPlatGen == 0) {
        ar.ReadInt32(level);
        ar.ReadString(xml);
    } else {
        ar.ReadInt32(unused);
        ar.ReadString(unusedText);
        ar.ReadString(xml);
    }
    // A reply cut before its result is no answer at all: wait for the next one.
    if (ar.HasReadFailure() && ar.Position() < 4)
        return;

    if (result != 0) {
        const std::string text =
            qvtext::FormatStdString("登录失败! 原因:%s[%d]", reason.c_str(), result);
        ReportToObservers(result, text, LogonOutcome::Refused);
        WriteLog(0, 0, text);
        return;
    }
    m_bLoggedOn = true;
    CPortHubState& app = PortHubApp();
    if (m_nPlatGen == 0) {
        // Level and servers are stored before the observers are told, so a callback can use them.
        app.m_nKMsgHeaderLevel = level;
        PlatformSessionLogon::ReadProgServers(xml, app.m_progServers);
        ReportToObservers(0, "登录成功!", LogonOutcome::Accepted);
        WriteLog(0, 0, "登录成功!");
    } else {
        // Here the observers are told first, so a callback must not count on m_progServers from
        // this reply.
        ReportToObservers(0, "登录成功!", LogonOutcome::Accepted);
        PlatformSessionLogon::ReadProgServers(xml, app.m_progServers);
        WriteLog(0, 0, qvtext::FormatStdString("登录成功! 用户:%s", m_strUser.c_str()));
    }
}

void CRMClientWnd::OnPortReply(const std::uint8_t* p, std::size_t n)
{
    CPortHubState& app = PortHubApp();
    TPortReply reply;
    const PortReplyStatus status = PortReplyBody::Read(p, n, app.ScrambleKey(),
                                                       PortReplyBody::kPlatformSlack, reply);
    // A body that does not read as Ok is dropped without a log line. Through the Platform link,
    // Route accepts port states but no link echoes.
    if (status != PortReplyStatus::Ok)
        return;
    PortOpRouter::Route(app.m_pModuleMgr.get(), PortOpRouter::Link::Platform, reply);
}

// --- port requests through the platform (RM_CMD_PORT, 601), sent once and never awaited or
// repeated; the replies come back through OnPortReply --------------------------------------

void CRMClientWnd::RequestPnPLink(const CModule& module, std::int32_t v1, std::int32_t v2,
                                  std::int32_t v3, const std::string& text)
{
    m_thread.Check("CRMClientWnd::RequestPnPLink");
    m_requests.RequestPnPLink(module, v1, v2, v3, text);
    // The line is logged whether or not the request could be sent; WriteLog folds a repeated one
    // into a single line with its count.
    WriteLog(0, 0, "请求打开端口");
}

void CRMClientWnd::ReportPortState(const CModule& module, std::int32_t state,
                                   const std::string& gwAddr, std::int32_t v1, std::int32_t v2,
                                   std::int32_t v3)
{
    m_thread.Check("CRMClientWnd::ReportPortState");
    m_requests.ReportPortState(module, state, gwAddr, v1, v2, v3);
    WriteLog(0, 0, "请求打开端口");
}

void CRMClientWnd::RequestSerialOpen(const CModule& module, std::int32_t subCommand,
                                     std::int32_t value)
{
    m_thread.Check("CRMClientWnd::RequestSerialOpen");
    m_requests.RequestSerialOpen(module, subCommand, value);
    WriteLog(0, 0, "请求打开端口");
}

void CRMClientWnd::RequestSerialClose(const CModule& module, std::int32_t subCommand)
{
    m_thread.Check("CRMClientWnd::RequestSerialClose");
    m_requests.RequestClose(module, subCommand);
    WriteLog(0, 0, "请求关闭端口");
}

void CRMClientWnd::RequestTcpOpen(const CModule& module, std::int32_t subCommand,
                                  std::int32_t v1, std::int32_t v2)
{
    m_thread.Check("CRMClientWnd::RequestTcpOpen");
    m_requests.RequestTcpOpen(module, subCommand, v1, v2);
    WriteLog(0, 0, "请求打开TCP端口");
}

void CRMClientWnd::RequestTcpClose(const CModule& module, std::int32_t subCommand)
{
    m_thread.Check("CRMClientWnd::RequestTcpClose");
    m_requests.RequestClose(module, subCommand);
    WriteLog(0, 0, "请求关闭TCP端口");
}

int CRMClientWnd::SendPortData(const CModule& module, std::int32_t subCommand, const void* data,
                               std::int32_t length, std::int32_t sessionUid,
                               std::int32_t closeFlag)
{
    m_thread.Check("CRMClientWnd::SendPortData");
    // The result goes up unchanged, and no log line is written, unlike for the open and close
    // requests.
    return m_requests.SendPortData(module, subCommand, data, length, sessionUid, closeFlag);
}

} // namespace qvporthub
