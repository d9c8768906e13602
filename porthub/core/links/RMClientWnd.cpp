// The platform session: logon, pacing, socket notices and the session log.
#include "porthub/core/links/RMClientWnd.h"

#include "porthub/core/links/PlatformSessionLogon.h"
#include "porthub/core/links/RMClientSocket.h"
#include "porthub/core/model/PortHubState.h"

#include "common/sys/Clock.h"
#include "common/text/StringFormat.h"
#include "common/wire/KMsg.h"
#include "common/wire/KMsgEnvelope.h"
#include "common/wire/LogonRequest.h"
#include "common/wire/SealedJsonBlock.h"

namespace qvporthub {

namespace {

std::string StampNow()
{
    const qvsys::SYSTEMTIME t = qvsys::GetLocalTime();
    return qvtext::FormatStdString("%04d-%02d-%02d %02d:%02d:%02d %03d", t.wYear, t.wMonth, t.wDay,
                                   t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
}

// A stored time later than now (the clock was set back) becomes now.
void Repair(std::int64_t& stored, std::int64_t now)
{
    if (stored > now)
        stored = now;
}

} // namespace

CRMClientWnd::CRMClientWnd() : m_request(kRequestArchiveSize) {}

CRMClientWnd::~CRMClientWnd()
{
    Shutdown();
}

void CRMClientWnd::Create()
{
    if (!m_pSocket)
        m_pSocket = std::make_unique<CRMClientSocket>(*this);
    m_pSocket->SetGeneration(m_nPlatGen);
}

void CRMClientWnd::Shutdown()
{
    KillTimer(kTimerId);
    if (m_pSocket) {
        auto socket = std::move(m_pSocket);
        socket->Close();
    }
}

void CRMClientWnd::SetLogonKey(const std::string& key)
{
    m_strLogonKey = key;
}

void CRMClientWnd::SetPlatGen(int gen)
{
    m_nPlatGen = gen == 0 ? 0 : 1;
    if (m_pSocket)
        m_pSocket->SetGeneration(m_nPlatGen);
}

const TServerAddr* CRMClientWnd::NextServer() const
{
    return PortHubApp().NextServer();
}

void CRMClientWnd::Logon(const std::string& ent, const std::string& user,
                         const std::string& password)
{
    m_strEnt = ent;
    m_strUser = user;
    m_strPassword = password;
    BuildLogonBlock();
    Create();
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
    m_sealed = sealed ? std::move(*sealed) : std::vector<std::uint8_t>{};
}

void CRMClientWnd::WriteLog(std::int32_t kind, std::int32_t level, const std::string& text)
{
    if (m_logLines.size() > kMaxLogLines)
        m_logLines.clear();
    const std::string line =
        qvtext::FormatStdString("%s Kind=%d Level=%d %s", StampNow().c_str(), kind, level, text.c_str());
    m_logLines.push_back(line);
    if (m_statusSink)
        m_statusSink(line, level);
    if (m_pLogonObserver)
        m_pLogonObserver->ShowLogLine(text);
    if (m_pCustomerObserver)
        m_pCustomerObserver->ShowLogLine(text);
}

int CRMClientWnd::SendRequest(std::uint16_t command, std::uint32_t value)
{
    if (!m_pSocket)
        return -1;
    return m_pSocket->SendFrame(command, m_request.Buffer(), m_request.Length(), value);
}

void CRMClientWnd::SendLogon(std::int64_t now)
{
    Repair(m_tmLastLogon, now);
    if (now - m_tmLastLogon < kLogonEvery)
        return;
    m_tmLastLogon = now;
    if (m_strLogonJson.empty())
        BuildLogonBlock();
    if (m_sealed.empty())
        return;
    m_request.Reset();
    m_request.WriteInt32(1);
    m_request.WriteInt32(static_cast<std::int32_t>(m_sealed.size()));
    m_request.WriteRaw(m_sealed.data(), static_cast<int>(m_sealed.size()));
    m_request.WriteUInt32(static_cast<std::uint32_t>(now));
    SendRequest(m_nPlatGen == 0 ? RM_CMD_LOGON : RM_CMD_LOGON_V2);
    WriteLog(0, 0, "请求登录");
}

void CRMClientWnd::OnTimer(std::uint32_t timerId)
{
    if (timerId != kTimerId || !m_pSocket)
        return;
    const std::int64_t now = qvsys::Time64();
    if (!m_pSocket->IsConnected()) {
        m_pSocket->Connect(now, false);
        return;
    }
    auto heartbeat = [&] {
        Repair(m_tmLastReceive, now);
        Repair(m_tmLastHeartbeat, now);
        if (now - m_tmLastReceive >= kHeartbeatAfter && now - m_tmLastHeartbeat > 60) {
            m_tmLastHeartbeat = now;
            m_request.Reset();
            SendRequest(RM_CMD_HEARTBEAT);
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
    if (m_bNeedList) {
        Repair(m_tmLastList, now);
        if (now - m_tmLastList >= kListEvery) {
            m_tmLastList = now;
            m_request.Reset();
            SendRequest(m_nPlatGen == 0 ? RM_CMD_BOX_LIST : RM_CMD_BOX_LIST_V2);
        }
        return;
    }
    if (m_nPlatGen == 0) {
        Repair(m_tmLastStatus, now);
        if (now - m_tmLastStatus >= kStatusEvery) {
            m_tmLastStatus = now;
            m_request.Reset();
            m_request.WriteInt32(0);
            m_request.WriteInt32(0);
            SendRequest(RM_CMD_BOX_STATUS);
        }
    }
    heartbeat();
}

void CRMClientWnd::OnMessage(std::uint32_t code, qvsys::WPARAM, qvsys::LPARAM)
{
    if (code == qvwire::WM_RP_FRAME)
        OnFrameReady();
}

void CRMClientWnd::OnLinkReset()
{
    m_bLoggedOn = false;
    m_tmLastStatus = 0;
}

void CRMClientWnd::OnLinkWritable(int errorCode)
{
    m_bLoggedOn = false;
    m_tmLastLogon = 0;
    m_tmLastStatus = 0;
    m_tmLastReceive = qvsys::Time64();
    WriteLog(0, 0, qvtext::FormatStdString("网络通讯准备就绪 ErrCode=%d", errorCode));
}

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
    if (errorCode == 0) {
        WriteLog(0, 0, "网络连接成功!");
        return;
    }
    m_pSocket->Close();
    m_pSocket->MoveLastAttemptBack(kLostLinkBack);
    WriteLog(0, -2, "网络连接断开!");
    ReportToObservers(-100, "网络连接中断", LogonOutcome::LinkLost);
}

void CRMClientWnd::OnServerClose(int errorCode)
{
    m_pSocket->Close();
    m_pSocket->MoveLastAttemptBack(kLostLinkBack);
    ReportToObservers(-101, "服务器关闭连接", LogonOutcome::LinkLost);
    WriteLog(0, -9, qvtext::FormatStdString("设备关闭网络连接 ErrCode=%d", errorCode));
}

int CRMClientWnd::SendKMsg(const std::string& sn, std::int32_t kind, std::int32_t param,
                           std::int32_t param2, const std::string& text, const void* data,
                           std::int32_t length)
{
    m_request.Reset();
    const bool extended = PortHubApp().m_nKMsgHeaderLevel > 0;
    // The extended fields travel only with sub-code 1: that is how readers know to expect
    // them.
    const std::uint16_t subCode = qvwire::KMsgEnvelope::WriteRequest(
        m_request, sn, 0, 0, std::string(), kind, param, param2, text, data, length, extended);
    if (m_pSocket)
        m_pSocket->SendFrame(qvwire::RM_CMD_KMSG, m_request.Buffer(), m_request.Length(), 1,
                             subCode);
    return 0;
}

} // namespace qvporthub
