/*
 * Serves several local visitors over one channel: a listener accepts them, and a session number
 * (uid) keeps their data apart on the way to the gateway and back. Visitor data enters through
 * OnVisitorData or OnVisitorBatch and leaves by the RT link or, with a rewritten "Host:" line, by
 * the platform session. Gateway data arrives in OnPortReply, and its session head names the
 * visitor it is for. Flow can be held in both directions. The listener exists only from
 * OpenEndpoint to CloseEndpoint, so methods that can run outside that span check it for null.
 */
#include "porthub/channels/net/TCPClientMSRunWnd.h"

#include "common/sys/Clock.h"
#include "common/sys/MessageBox.h"
#include "common/text/StringFormat.h"
#include "porthub/channels/net/TCPClientSetDlg.h"
#include "porthub/channels/net/VLSocketMSListen.h"
#include "porthub/channels/net/VLStreamClient.h"
#include "porthub/core/links/PortOpBody.h"
#include "porthub/core/links/RMClientWnd.h"
#include "porthub/core/links/RMRequestWriter.h"
#include "porthub/core/links/RTClientWnd.h"
#include "porthub/core/links/RTPortSender.h"
#include "porthub/core/model/ModuleTCPClientMS.h"
#include "porthub/core/shell/ModalRunner.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QListWidget>

#include <algorithm>
#include <string_view>

namespace qvporthub {

using qvtext::FormatStdString;

namespace {

TRTKindTraits Kind4Traits()
{
    TRTKindTraits t;
    t.kind = kModuleTcpClientMS;
    t.templateId = 331;
    t.timer1Ms = 500;
    t.clearLogAtStart = false;
    return t;
}

// Widening to unsigned before the shifts keeps a large top byte out of the sign bit of an int.
// Bytes 01 02 00 00 give 1 + 2 * 256 = 513.
std::int32_t Le32(const std::uint8_t* p)
{
    return static_cast<std::int32_t>(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                                     std::uint32_t(p[3]) << 24);
}

} // namespace

CTCPClientMSRunWnd::CTCPClientMSRunWnd(CModuleTCPClientMS& module) : CRTRunWnd(module, Kind4Traits()) {}

CTCPClientMSRunWnd::~CTCPClientMSRunWnd()
{
    // The sessions call back into this window while they go.
    m_pListener.reset();
}

CModuleTCPClientMS& CTCPClientMSRunWnd::Ms() const { return static_cast<CModuleTCPClientMS&>(m_module); }

// Builds the whole set of controls itself and does not call the base version, so a control added
// there does not appear here.
void CTCPClientMSRunWnd::BuildControls()
{
    AddRunButtons();
    QHBoxLayout* row = ButtonRow();
    AddButton(row, IDC_SETTINGS, "参数修改");
    AddButton(row, IDC_CLEAR, "清空消息");

    QFormLayout* form = SettingsForm();
    AddCombo(form, IDC_SERVER, "编程服务器选择:");
    AddValue(form, IDC_LINK_STATE, "编程链路状态:");
    AddEdit(form, IDC_TIMEOUT, "链路超时: (秒)");
    AddCheck(form, IDC_HOTLINK, "虚拟链路异常自动重建");
    AddCheck(form, IDC_WEBREQ, "网页请求按路由链路重构");

    AddTrafficCounters(true);
    AddValue(CounterForm(), IDC_SESSIONS, "活动访问者个数:");

    AddResponse(MainLayout(), IDC_RESPONSE);
    auto* lists = new QHBoxLayout;
    MainLayout()->addLayout(lists, 1);
    AddList(lists, IDC_LOG_LIST);
    AddList(lists, IDC_LIST_2);
}

void CTCPClientMSRunWnd::OnInitDialog()
{
    CRTRunWnd::OnInitDialog();
    SetControlChecked(IDC_WEBREQ, Ms().m_nWebReqRebuild != 0);
}

// The rewrite box is open for input only while stopped, like the base inputs, because OnStarted
// reads it once at start.
void CTCPClientMSRunWnd::EnableInputs(bool stopped)
{
    CRTRunWnd::EnableInputs(stopped);
    EnableControl(IDC_WEBREQ, stopped);
}

bool CTCPClientMSRunWnd::OpenEndpoint()
{
    const int port = Ms().m_nListenPort;
    // The handlers are attached when the listener is made, before the port opens, so no visitor
    // can connect without them.
    if (!m_pListener) {
        m_pListener = std::make_unique<CVLSocketMSListen>(*this);
        // When the visitors' queues report full, receiving from the link is held, and it is
        // released when they report false. OnLinkFlow does the same for the opposite direction.
        m_pListener->SetQueueFlowHandler([this](bool full) { m_pRTClient->PortReceiver().HoldReceive(full); });
        m_pListener->SetStallHandler([this](const CVLStreamClient& client, std::uint64_t lost) {
            LogDeviceMessage("访问者30秒未接收数据,关闭访问.");
            LogUndelivered(client, lost);
        });
        m_pListener->SetGiveUpHandler(
            [this](const CVLStreamClient& client, std::uint64_t lost) { LogUndelivered(client, lost); });
        m_pListener->SetShortageLog([this](const std::string& line) { LogClientMessage(line); });
    }
    if (!m_pListener->Create(static_cast<unsigned>(port), SOCK_STREAM, qvsys::FD_ALL_EVENTS)) {
        // A failed listener is discarded, so the null checks elsewhere never meet a half-open one
        // and the next start builds a new one.
        m_pListener.reset();
        qvsys::QvMessageBox(FormatStdString("Create Listen Object Failed! Port=%d", port), "错误", qvsys::MB_OK, this);
        return false;
    }
    if (!m_pListener->Listen(kListenBacklog)) {
        m_pListener.reset();
        qvsys::QvMessageBox(FormatStdString("Start Listen Failed! Port=%d", port), "错误", qvsys::MB_OK, this);
        return false;
    }
    return true;
}

void CTCPClientMSRunWnd::OnStarted() { Ms().m_nWebReqRebuild = IsControlChecked(IDC_WEBREQ) ? 1 : 0; }

bool CTCPClientMSRunWnd::CloseEndpoint()
{
    // The visitors' connections close with the listener; the port close covers them, so no
    // session close goes to the gateway. Those still being written to after their session
    // ended say what they never got.
    m_module.m_bRunning = false;
    if (m_pListener)
        TellUndelivered(*m_pListener);
    m_pListener.reset();
    return true;
}

void CTCPClientMSRunWnd::SendOpenRequest(std::int32_t subCommand)
{
    m_pRTClient->RequestTcpOpen(m_module.m_strBoxSn, m_module.m_guid, subCommand, 0, m_module.m_nTimeout,
                                m_module.m_params);
}

void CTCPClientMSRunWnd::SendCloseRequest()
{
    m_pRTClient->RequestTcpClose(m_module.m_strBoxSn, m_module.m_guid, Base() + PORTOP_CLOSE);
}

bool CTCPClientMSRunWnd::RewriteHostLine(const std::uint8_t* data, int length, const std::string& host,
                                         std::int32_t port, std::vector<std::uint8_t>& out)
{
    if (!data || length <= 0)
        return false;
    constexpr std::string_view kHost = "Host:";
    const std::uint8_t* end = data + length;
    const std::uint8_t* at = std::search(data, end, kHost.begin(), kHost.end(),
                                         [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
    // A match at the very first byte is refused as well, since a request line has to come before
    // the header.
    if (at == end || at == data)
        return false;
    // Without a carriage return in this chunk the end of the old host is unknown, so nothing is
    // rewritten.
    const std::uint8_t* cr = std::find(at, end, std::uint8_t{'\r'});
    if (cr == end)
        return false;
    const std::string line = FormatStdString("Host: %s:%d", host.c_str(), port);
    out.clear();
    out.insert(out.end(), data, at);
    out.insert(out.end(), line.begin(), line.end());
    out.insert(out.end(), cr, end);
    return true;
}

// Returns the length as the visitor sent it, even when the rewritten chunk is longer or shorter.
// On -1, ForEachChunk stops handing over the rest of the batch.
int CTCPClientMSRunWnd::OnVisitorData(std::int32_t uid, const std::uint8_t* data, int length)
{
    if (!IsRunning())
        return -1;
    m_module.m_tmLastRenew = Now();
    const TModuleParams& p = m_module.m_params;
    CRMClientWnd* session = PortHubApp().m_pRMClientWnd;
    CRTPortSender& sender = m_pRTClient->PortSender();
    // Rewriting needs the setting, a platform session and a "Host:" line. If one of them is
    // missing, the chunk takes the RT link unchanged.
    if (Ms().m_nWebReqRebuild != 0 && session &&
        RewriteHostLine(data, length, p.m_strTcpTarAddr, p.m_nTcpTarPort, m_rewrite)) {
        const int rc = session->SendPortData(m_module, Base() + PORTOP_DATA, m_rewrite.data(),
                                             static_cast<std::int32_t>(m_rewrite.size()), uid, 0);
        if (rc < 0) {
            // This ends the visitor's session, so the uid may no longer name a visitor afterwards;
            // nothing below uses it again on this path.
            OnPlatformRefused(uid, rc == CRMRequestWriter::kTooLong ? CRTPortSender::kTooLong
                                                                     : CRTPortSender::kPlatformNotReady);
            return -1;
        }
    } else if (sender.Send({m_module.m_strBoxSn, m_module.m_guid, Base() + PORTOP_DATA, data, length, 0, uid}) < 0) {
        return -1;  // not sent: the lost handler has ended the sessions
    }
    // The bytes the visitor sent are counted, not the rewritten ones.
    ++m_module.m_nTxPackets;
    m_module.m_nTxBytes += static_cast<std::uint32_t>(length);
    ShowCountersSoon();
    return length;
}

// The qualified call runs the default loop, which comes back to OnVisitorData for each chunk.
// Without rewriting, ForwardLocalData takes the whole read at once, together with the chunk limit.
void CTCPClientMSRunWnd::OnVisitorBatch(std::int32_t uid, const std::uint8_t* data, int length, int most)
{
    // Chunks whose "Host:" line may be rewritten are looked at one by one.
    if (Ms().m_nWebReqRebuild != 0)
        IVLSocketMSOwner::OnVisitorBatch(uid, data, length, most);
    else
        ForwardLocalData(data, length, most, uid);
}

void CTCPClientMSRunWnd::OnPlatformRefused(std::int32_t uid, const char* why)
{
    // The platform session refused it, not the link: the line says so, and only the visitor
    // whose request it was ends; the others, served over the link, go on.
    m_pRTClient->Log().PostAndShow("映射服务", "链路", std::string(why) + ",端口数据未发送!");
    if (m_pListener)
        m_pListener->EndRefusedSession(uid, why);
    // Refreshed at once instead of waiting for OnTimer1; without a listener the count is 0.
    SetControlText(IDC_SESSIONS, FormatStdString("%d", m_pListener ? m_pListener->GetSessionCount() : 0));
}

// A close travels as a data request for the uid that has no data and a last field of 1, which
// ordinary data requests leave out. Returns 0 when it was sent, -1 when the channel is stopped or
// the sender refused it.
int CTCPClientMSRunWnd::SendSessionClose(std::int32_t uid)
{
    if (!IsRunning())
        return -1;
    m_module.m_tmLastRenew = Now();
    return m_pRTClient->PortSender().Send(
               {m_module.m_strBoxSn, m_module.m_guid, Base() + PORTOP_DATA, nullptr, 0, 0, uid, 1}) < 0
               ? -1
               : 0;
}

void CTCPClientMSRunWnd::AddStampedLine(int listId, const char* prefix, const std::string& text)
{
    // The milliseconds are padded to two digits: 5 shows as 05, while 123 stays 123.
    const qvsys::SYSTEMTIME t = qvsys::GetLocalTime();
    AddListLine(listId,
                FormatStdString("%s%02d:%02d:%02d %02d  %s", prefix, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds,
                                text.c_str()),
                kListMax, false);
}

void CTCPClientMSRunWnd::LogClientMessage(const std::string& text) { AddStampedLine(IDC_LOG_LIST, "客户端消息:", text); }

void CTCPClientMSRunWnd::LogDeviceMessage(const std::string& text) { AddStampedLine(IDC_LIST_2, "设备消息:", text); }

void CTCPClientMSRunWnd::ShowLinkLog(const std::string& line) { AddListLine(IDC_LIST_2, line, kListMax, false); }

// A reply without data is a response to display; one with data is session traffic. A head followed
// by 100 bytes adds one packet and 100 bytes to the counters, a head alone one packet and no
// bytes.
void CTCPClientMSRunWnd::OnPortReply(std::uint16_t /*seq*/, const std::string& sn, const qvsys::TGuid& guid,
                                     std::uint32_t subCmd, std::int32_t code, const std::string& text,
                                     std::int32_t length, const std::uint8_t* data)
{
    m_module.m_tmLastReply = Now();
    if (length <= 0 || !data) {
        ShowDeviceResponse(sn, guid, subCmd, code, text);
        return;
    }
    // Only what follows the session head counts as received bytes.
    ++m_module.m_nRxPackets;
    if (length > kSessionHead)
        m_module.m_nRxBytes += static_cast<std::uint32_t>(length - kSessionHead);
    OnGatewayData(data, length);
    ShowCountersSoon();
}

// The first four bytes of the head are the uid. A head alone means that the session has ended, and
// it is obeyed even when the channel is stopped, whereas data is delivered only while it runs.
// Anything shorter than a head is dropped before the uid is read.
void CTCPClientMSRunWnd::OnGatewayData(const std::uint8_t* data, std::int32_t length)
{
    if (length < kSessionHead || !m_pListener)
        return;
    const std::int32_t uid = Le32(data);
    if (length == kSessionHead)
        m_pListener->CloseSession(uid);
    else if (IsRunning())
        m_pListener->SendToSession(uid, data + kSessionHead, length - kSessionHead);
}

void CTCPClientMSRunWnd::OnTimer1()
{
    if (!IsRunning() || !m_pListener)
        return;
    // Sweeping comes first, so the number shown leaves out the sessions it removes.
    m_pListener->SweepClosedSessions();
    SetControlText(IDC_SESSIONS, FormatStdString("%d", m_pListener->GetSessionCount()));
}

// Reading from the visitors is paused during a hold, where the datagram windows drop what arrives.
void CTCPClientMSRunWnd::OnLinkFlow(bool hold)
{
    if (m_pListener)
        m_pListener->HoldReading(hold);
}

// Drops the sessions but keeps the listener, unlike CloseEndpoint, which removes both.
void CTCPClientMSRunWnd::OnLinkLost()
{
    if (!m_pListener)
        return;
    TellUndelivered(*m_pListener, "链路中断,关闭全部访问. 数量=%d");
    SetControlText(IDC_SESSIONS, FormatStdString("%d", m_pListener->GetSessionCount()));
}

// Drops the sessions, reports what they never received, and returns how many there were. The text
// in dropped is used as a format with one %d for that number, so it must be a fixed string of that
// shape; null leaves the line out.
int CTCPClientMSRunWnd::TellUndelivered(CVLSocketMSListen& listener, const char* dropped)
{
    std::vector<std::uint64_t> lost;
    const int n = listener.DropAllSessions(&lost);
    if (n > 0 && dropped)
        LogDeviceMessage(FormatStdString(dropped, n));
    // One line for all the sessions that lost bytes meant for them.
    std::uint64_t bytes = 0;
    int sessions = 0;
    // Sessions that lost nothing do not count: losses of 0, 120 and 30 give 150 bytes from 2
    // sessions.
    for (std::uint64_t each : lost) {
        bytes += each;
        sessions += each > 0 ? 1 : 0;
    }
    if (bytes > 0) {
        LogDeviceMessage(FormatStdString("未送达数据%llu字节,已丢弃. 数量=%d", static_cast<unsigned long long>(bytes),
                                         sessions));
    }
    return n;
}

void CTCPClientMSRunWnd::LogUndelivered(const CVLStreamClient& client, std::uint64_t lost)
{
    if (lost == 0)
        return;
    // The cast relies on the callers being handlers set on the multi-session listener, whose
    // clients are of this type.
    const auto& session = static_cast<const CVLSocketMSClient&>(client);
    LogDeviceMessage(FormatStdString("未送达数据%llu字节,已丢弃. UID=%d Addr=%s:%d", static_cast<unsigned long long>(lost),
                                     session.Uid(), session.m_strPeerAddr.c_str(),
                                     static_cast<int>(session.m_nPeerPort)));
}

void CTCPClientMSRunWnd::OnSettings()
{
    const bool running = IsRunning();
    CTCPClientMSSetDlg dlg(running ? 1 : 0, Ms(), this);
    if (RunModal(dlg) != QDialog::Accepted)
        return;
    SetControlChecked(IDC_HOTLINK, m_module.m_bHotlink);
    SetControlChecked(IDC_WEBREQ, Ms().m_nWebReqRebuild != 0);
    // The two check boxes above are refreshed even while the channel runs; the timeout and
    // AfterSettingsChanged are left for a stopped one.
    if (running)
        return;
    // Start reads the timeout from the window: it shows what the dialog stored.
    SetControlText(IDC_TIMEOUT, FormatStdString("%d", m_module.m_nTimeout));
    AfterSettingsChanged();
}

void CTCPClientMSRunWnd::OnCommand(int id)
{
    if (id == IDC_CLEAR) {
        ClearList(IDC_LOG_LIST);
        ClearList(IDC_LIST_2);
        return;
    }
    CRTRunWnd::OnCommand(id);
}

} // namespace qvporthub
