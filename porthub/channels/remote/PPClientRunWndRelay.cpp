// CPPClientRunWnd, its relay side: the adapter's stream between local client and gateway,
// the ping results, the link notices and the gateway's network cards.
#include "porthub/channels/remote/PPClientRunWnd.h"

#include "common/sys/Clock.h"
#include "common/text/StringFormat.h"
#include "common/text/TextCase.h"
#include "common/text/qt/QtText.h"
#include "common/wire/BinArchive.h"
#include "porthub/channels/remote/PPClientThreadPing.h"
#include "porthub/channels/remote/PPVSocketListen.h"
#include "porthub/core/codec/JsonGet.h"
#include "porthub/core/links/PortOpBody.h"
#include "porthub/core/links/PortOpData.h"
#include "porthub/core/links/PortOpReply.h"
#include "porthub/core/links/RMClientWnd.h"
#include "porthub/core/links/RTClientWnd.h"
#include "porthub/core/links/RTLinkDefs.h"
#include "porthub/core/model/ModuleMgr.h"
#include "porthub/core/model/ModulePPClient.h"
#include "porthub/core/shell/PortHubApp.h"


#include <rapidjson/document.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>

namespace qvporthub {

using qvtext::FormatStdString;

void CPPClientRunWnd::ReportGatewayInfoQuery()
{
    if (CRMClientWnd* session = PortHubApp().m_pRMClientWnd)
        session->ReportPortState(m_module, PORT_STATE_GW_INFO, "", 0, 0, 0);
}

void CPPClientRunWnd::OnRefreshGatewayInfo()
{
    ReportGatewayInfoQuery();
}

void CPPClientRunWnd::OnGatewayText(std::int32_t code, const std::string& text)
{
    if (code != 9000) {
        PostLinkLog("远程网关", text);
        return;
    }
    rapidjson::Document doc;
    doc.Parse<rapidjson::kParseIterativeFlag>(text.c_str(), text.size());
    if (!doc.HasParseError() && doc.IsObject()) {
        m_info.m_cards.clear();
        m_info.m_tmParsed = Now();
        m_info.m_nOsKind = JsonGetInt(doc, "osknd");
        m_info.m_nPType = JsonGetInt(doc, "ptype");
        m_info.m_strSver = JsonGetText(doc, "sver");
        auto cards = doc.FindMember("netcards");
        if (cards != doc.MemberEnd() && cards->value.IsArray()) {
            for (const auto& c : cards->value.GetArray()) {
                if (!c.IsObject())
                    continue;
                TNetCard card{JsonGetText(c, "name"), JsonGetText(c, "addr"), JsonGetText(c, "mask"),
                              JsonGetText(c, "gateway"), JsonGetText(c, "mac")};
                if (!card.m_strName.empty() && !card.m_strAddr.empty() && card.m_strAddr != "0.0.0.0" &&
                    card.m_strAddr != "127.0.0.1")
                    AddListLine(IDC_LIST_2, FormatStdString("Net:%s IP:%s Mask:%s", card.m_strName.c_str(),
                                                            card.m_strAddr.c_str(), card.m_strMask.c_str()),
                                kLogListMax, false);
                m_info.m_cards.push_back(std::move(card));
            }
        }
    }
    ShowGatewayCards();
}

void CPPClientRunWnd::ShowGatewayCards()
{
    for (const TNetCard& card : m_info.m_cards) {
        if (card.m_strName == "br-lan") {
            SetControlText(IDC_ADAPTER_MASK, card.m_strMask);
            SetControlText(IDC_GATEWAY_ADDR, card.m_strAddr);
            return;
        }
    }
}

void CPPClientRunWnd::ShowClients()
{
    SetControlText(IDC_CLIENTS, FormatStdString("%d", m_nClients));
}

void CPPClientRunWnd::OnGatewayData(const std::uint8_t* data, std::int32_t length)
{
    if (!m_pListener || !IsRunning())
        return;
    // Received for a client that has been replaced since: the new one starts clean.
    m_pListener->Enqueue(data, length, m_pRTClient->PortReceiver().DispatchMark());
    // A client slower than the gateway holds the link back instead of piling its bytes up.
    if (m_pListener->Worker().QueuedChunks() > kRelayHighChunks && !m_pRTClient->PortReceiver().IsReceiveHeld()) {
        m_pRTClient->PortReceiver().HoldReceive(true);
        SetTimer(kRelayTimer, kRelayTimerMs);
        m_pListener->Worker().ArmDrainNotice(kRelayLowChunks);
    }
}

void CPPClientRunWnd::OnReplyWithoutData(std::uint32_t subCmd, std::int32_t code, const std::vector<std::string>& lines)
{
    if ((subCmd == PORTOP_PPCLIENT + PORTOP_OPEN_TEST && code == 1) || code < 0) {
        if (m_pListener && m_pListener->DropClient() != 0)
            LogLocal("客户端访问记录:网络异常,清理访问客户端!");
        m_nClients = 0;
        ShowClients();
    }
    for (std::size_t i : {0u, 3u, 4u})
        if (i < lines.size())
            AddListLine(IDC_LIST_2, lines[i], kLogListMax, false);
}

void CPPClientRunWnd::QueueLocalChunk(std::unique_ptr<TPPChunk> chunk)
{
    // A short read (the client has nothing more to say for now) goes straight to the link
    // when nothing waits before it here; the link keeps that way shut while its packer holds
    // earlier data. Otherwise, or when the link cannot take it now, the usual way.
    if (chunk->Length() < m_nFullChunk.load() && m_nQueuedChunks.load() == 0 && m_pRTClient &&
        m_pRTClient->PortSender().Direct().SendPortData(chunk->m_bytes.data(), chunk->Length())) {
        m_nDirectBytes += static_cast<std::uint32_t>(chunk->Length());
        ++m_nDirectPackets;
        return;
    }
    ++m_nQueuedChunks;
    {
        std::lock_guard guard(m_localLock);
        m_localChunks.push_back(std::move(chunk));
    }
    if (!m_bLocalPosted.exchange(true))
        Post(WM_PP_LOCAL_DATA);
}

void CPPClientRunWnd::OnLinkFlow(bool hold)
{
    m_bLinkHeld = hold;
    if (!hold && m_pListener)
        m_pListener->Wake();
}

void CPPClientRunWnd::OnLinkLost()
{
    if (m_pListener && m_pListener->DropClient() != 0)
        PostLinkLog("本地服务", "链路中断,关闭本地连接!");
}

bool CPPClientRunWnd::IsTunnelBusy() const
{
    return m_pRTClient && m_pRTClient->PortReceiver().IsTunnelBusy();
}

void CPPClientRunWnd::QueuePingResult(std::int32_t kind, const std::string& text)
{
    {
        std::lock_guard guard(m_pingLock);
        m_pingResults.emplace_back(kind, text);
    }
    Post(WM_PP_PING_RESULT);
}

void CPPClientRunWnd::OnLocalData()
{
    // Cleared first: a chunk queued from here on posts a notice of its own.
    m_bLocalPosted = false;
    std::deque<std::unique_ptr<TPPChunk>> chunks;
    {
        std::lock_guard guard(m_localLock);
        chunks.swap(m_localChunks);
    }
    // Counted off once they are sent (or dropped): the listener's next chunk may then go
    // straight to the link behind them.
    struct Done {
        std::atomic<std::size_t>& queued;
        std::size_t n;
        ~Done() { queued -= n; }
    } done{m_nQueuedChunks, chunks.size()};
    if (!IsRunning() || !m_pRTClient)
        return;  // arrived after Stop: dropped
    // What waited together goes to the link in calls as large as the listener's read, which
    // the link cuts into frames of one receive size (a gateway sized for the relay takes no
    // larger one), packing them together where they shrink, their frames in one send.
    const std::int32_t most = std::max(1, m_nFullChunk.load());
    const std::size_t join = static_cast<std::size_t>(most) * CPPVSocketListen::kReceivesPerRead;
    const auto send = [&](const std::uint8_t* data, std::size_t n) {
        m_pRTClient->PortSender().Send(
            {m_module.m_strBoxSn, m_module.m_guid, kDataSubCommand, data, static_cast<std::int32_t>(n), most});
    };
    thread_local std::vector<std::uint8_t> batch;
    batch.clear();
    for (const auto& chunk : chunks) {
        if (!batch.empty() && batch.size() + chunk->m_bytes.size() > join) {
            send(batch.data(), batch.size());
            batch.clear();
        }
        // A read of the join's size goes as it came, without a copy.
        if (batch.empty() && chunk->m_bytes.size() >= join)
            send(chunk->m_bytes.data(), chunk->m_bytes.size());
        else
            batch.insert(batch.end(), chunk->m_bytes.begin(), chunk->m_bytes.end());
        // One packet per frame it makes, as when every read was one receive size.
        m_module.m_nTxBytes += static_cast<std::uint32_t>(chunk->Length());
        m_module.m_nTxPackets += static_cast<std::uint32_t>((chunk->Length() + most - 1) / most);
    }
    if (!batch.empty())
        send(batch.data(), batch.size());
    m_module.m_tmLastRenew = Now();
    FoldDirectCounts();
    ShowCountersSoon();
}

namespace {

std::string ScrambleKeyText()
{
    const CPortHubState& app = PortHubApp();
    return std::string(reinterpret_cast<const char*>(app.m_scrambleKey.data()), app.m_scrambleKey.size());
}

} // namespace

void CPPClientRunWnd::FoldDirectCounts()
{
    if (const std::uint32_t packets = m_nDirectRxPackets.exchange(0)) {
        m_module.m_nRxPackets += packets;
        m_module.m_nRxBytes += m_nDirectRxBytes.exchange(0);
        m_module.m_tmLastReply = Now();
        ShowCountersSoon();
    }
    const std::uint32_t packets = m_nDirectPackets.exchange(0);
    if (packets == 0)
        return;
    m_module.m_nTxPackets += packets;
    m_module.m_nTxBytes += m_nDirectBytes.exchange(0);
    m_module.m_tmLastRenew = Now();
    ShowCountersSoon();
}

void CPPClientRunWnd::AllowDirectData()
{
    const std::string key = ScrambleKeyText();
    m_pRTClient->PortSender().AllowDirect(m_module.m_strBoxSn, m_module.m_guid, kDataSubCommand);
    m_pListener->Worker().SetDrainNotice([self = TargetId()] { qvsys::PostMsg(self, WM_PP_RELAY_DRAINED); });
    m_pListener->Worker().SetUnpacker([this, key](TPPChunk& chunk) { return UnpackLinkReply(chunk, key); });
    // The listener outlives the registration: it is cleared before the listener goes. Each
    // reply is marked with the client there when it came, so a new client gets none of what
    // came for the one before; what the lent reading cuts goes the same way.
    m_pRTClient->PortReceiver().SetReplyTaker(this);
}

std::uint32_t CPPClientRunWnd::ReceiveMark()
{
    return m_pListener ? m_pListener->Worker().Client() : 0;
}

bool CPPClientRunWnd::TakePortReply(std::uint16_t command, const std::uint8_t* body, int length, std::uint32_t mark)
{
    return m_pListener && TakeLinkReply(*m_pListener, command, body, length, m_module.m_guid, mark);
}

bool CPPClientRunWnd::TakeLentReply(std::uint16_t command, const std::uint8_t* body, int length)
{
    return m_pListener &&
           TakeLinkReply(*m_pListener, command, body, length, m_module.m_guid, CPPRelayWorker::kAnyClient);
}

bool CPPClientRunWnd::TakeLinkReply(CPPVSocketListen& listener, std::uint16_t command, const std::uint8_t* body,
                                    int length, const qvsys::TGuid& guid, std::uint32_t client)
{
    if (command != RT_CMD_PORT || length <= 0 || listener.Worker().QueuedChunks() > kRelayHighChunks)
        return false;
    thread_local TPortReply reply;
    // Large packed replies go to the link's packers, which unpack several at once; smaller
    // ones to the relay worker, which unpacks them in order while this thread reads on.
    if (PortReplyBody::ReadLeavingPacked(body, static_cast<std::size_t>(length), reply) != PortReplyStatus::Ok ||
        reply.packedRaw >= CRTPortSender::kOffloadBytes || PortOpBody::KindOf(reply.subCommand) != kModulePPClient ||
        reply.guid != guid || reply.data.empty())
        return false;
    const auto* data = reinterpret_cast<const std::uint8_t*>(reply.data.data());
    const auto n = static_cast<std::int32_t>(reply.data.size());
    if (reply.packedRaw > 0) {
        listener.Worker().EnqueuePacked(data, n, reply.packedRaw, client);
        return true;
    }
    listener.Enqueue(data, n, client);
    m_nDirectRxBytes += static_cast<std::uint32_t>(n);
    ++m_nDirectRxPackets;
    return true;
}

bool CPPClientRunWnd::UnpackLinkReply(TPPChunk& chunk, const std::string& key)
{
    thread_local std::string data;
    const int rc = PortReplyBody::Unpack(chunk.m_bytes.data(), chunk.m_bytes.size(), chunk.m_nPackedRaw, key,
                                         PortReplyBody::kRTSlack, data);
    if (rc != Z_OK) {
        // As the link says of a reply it cannot unpack itself.
        if (m_pRTClient)
            m_pRTClient->Log().Queue("映射服务", FormatStdString("解码错误! Err:%d", rc));
        return false;
    }
    chunk.m_bytes.assign(data.begin(), data.end());
    m_nDirectRxBytes += static_cast<std::uint32_t>(data.size());
    ++m_nDirectRxPackets;
    return true;
}

void CPPClientRunWnd::OnPingResults()
{
    ++m_nPingCounter;
    std::deque<std::pair<std::int32_t, std::string>> results;
    {
        std::lock_guard guard(m_pingLock);
        results.swap(m_pingResults);
    }
    for (const auto& [kind, text] : results) {
        if (kind == 1) {
            SetControlText(IDC_PING, FormatStdString("网络畅通! CT:%d \r\n%s", m_nPingCounter, text.c_str()));
            m_bS7Paused = false;
        } else if (kind == 5) {
            LogLocal(text);
        } else {
            SetControlText(IDC_PING, FormatStdString("网络建立中,请稍后... CT:%d\r\n%s", m_nPingCounter, text.c_str()));
        }
    }
}

void CPPClientRunWnd::OnClientJoined()
{
    if (!IsRunning())
        return;
    ++m_nClients;
    SendOpenRequest(PORTOP_PPCLIENT + PORTOP_OPEN_TEST);
    LogLocal("客户端访问记录:接入!");
    ShowClients();
}

void CPPClientRunWnd::OnClientLeft()
{
    if (!IsRunning())
        return;
    if (m_nClients > 0) {
        --m_nClients;
        if (m_nClients == 0)
            SendOpenRequest(PORTOP_PPCLIENT + PORTOP_OPEN_TEST);
    }
    LogLocal("客户端访问记录:断开!");
    ShowClients();
}

void CPPClientRunWnd::OnLinkNotice(std::int32_t state)
{
    SetControlText(IDC_LINK_STATE, FormatStdString("%d", state));
    if (state == 1) {
        if (m_pListener)
            m_pListener->SetGate(true);
        if (m_nLinkState == 0)
            SendOpenRequest(PORTOP_PPCLIENT + PORTOP_OPEN_LINK);
        m_nLinkState = state;
        return;
    }
    if (!m_server || !IsRunning())
        return;
    if (m_pListener)
        m_pListener->SetGate(false);
    const bool wasUp = m_nLinkState == 1;
    if (IsDynamic() && wasUp)
        SendHub(HUB_CMD_PORT_KEEP, true, m_nDynPort);
    RebuildRoutine();
    if (wasUp)
        ReportOpen7();
    m_nLinkState = state;
}

void CPPClientRunWnd::OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam)
{
    switch (code) {
    case WM_PP_LOCAL_DATA:
        OnLocalData();
        break;
    case WM_PP_RELAY_DRAINED:
        OnTimer(kRelayTimer);
        break;
    case WM_PP_PING_RESULT:
        OnPingResults();
        break;
    case WM_PP_CLIENT_JOINED:
        OnClientJoined();
        break;
    case WM_PP_CLIENT_LEFT:
        OnClientLeft();
        break;
    case WM_PP_AUTOSTART:
        Start();
        break;
    case WM_CHANNEL_NOTIFY:
        if (wParam == CHANNEL_NOTIFY_LINK)
            OnLinkNotice(static_cast<std::int32_t>(lParam));
        else if (wParam == CHANNEL_NOTIFY_TRANSPORT && lParam == 0 && m_pListener)
            m_pListener->SetGate(false);  // reopened by the next link-up notice
        else
            CRTRunWnd::OnMessage(code, wParam, lParam);
        break;
    default:
        CRTRunWnd::OnMessage(code, wParam, lParam);
        break;
    }
}

} // namespace qvporthub
