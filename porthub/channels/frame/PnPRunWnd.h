#pragma once
// CPnPRunWnd: the run window of a channel mapped through the platform (kinds 5 and 6). Its
// open and close requests go through the platform session; its data, keep-alive announces
// and latency probes go as hub datagrams through the application's platform hub socket.
// While the application has none, the hub sends are skipped with one log line per run.
// The window keeps its own log list ("%02d:%02d:%02d %03d %s", at most 64 lines, a double
// click empties it) and counts the gaps in the sequence numbers of the gateway's data.
#include "common/wire/BinArchive.h"
#include "porthub/channels/frame/RunWndBase.h"

#include <cstdint>
#include <string>

namespace qvporthub {

inline constexpr std::uint16_t HUB_CMD_PNP_ANNOUNCE = 100;
inline constexpr std::uint16_t HUB_CMD_PNP_DATA = 2000;
inline constexpr std::uint16_t HUB_CMD_LATENCY_TEST = 9000;

class CPnPRunWnd : public CRunWndBase {
public:
    static constexpr std::uint32_t kTimer0 = 0;
    static constexpr std::uint32_t kTimer1 = 1;
    static constexpr std::uint32_t kTimer0Ms = 5000;
    static constexpr std::uint32_t kTimer1Ms = 3000;
    static constexpr std::int64_t kAnnounceAfter = 30;
    static constexpr std::int64_t kLatencyEvery = 60;
    static constexpr std::int64_t kReopenAtLeast = 60;
    static constexpr int kRequestSize = 65536;

    CPnPRunWnd(CModule& module, int templateId);

    // The kind's own start, stop, link test and settings dialog; the buttons call them.
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual void Test() = 0;
    virtual void OnSettings() = 0;
    void StopMapping() override { Stop(); }
    // A reply without data shows its response block (unless it answers data); gateway data
    // go to the kind.
    void OnPortReply(std::uint16_t seq, const std::string& sn, const qvsys::TGuid& guid, std::uint32_t subCmd,
                     std::int32_t code, const std::string& text, std::int32_t length,
                     const std::uint8_t* data) override;
    void OnCommand(int id) override;

    // One line in list 1000.
    void AddLog(const std::string& text);
    // Button 1026: the next latency probe.
    void SendLatencyTest();
    // The answer to a probe: milliseconds since it was sent, negative when unknown.
    void OnLatencyReply(std::uint16_t number, std::int32_t milliseconds);

    bool IsRunning() const;
    std::int32_t LostCount() const { return m_nLost; }

    void OnTimer(std::uint32_t timerId) override;

protected:
    void OnInitDialog() override;
    // The counters both kinds show (the lost count last) and, below them, the kind's notice,
    // the response block and the log list.
    void AddHubCounters();
    void AddNoticeAndLog(const char* notice);
    // The kind's data sub-command (base + 3).
    virtual std::int32_t DataSubCommand() const = 0;
    // After a reply without data and its response block.
    virtual void OnReplyWithoutData(std::uint32_t /*subCmd*/, std::int32_t /*code*/) {}
    // Gateway data for the local side; the kind counts them (CountGatewayData).
    virtual void OnGatewayData(std::uint16_t seq, const std::uint8_t* data, std::int32_t length) = 0;
    // Timer 0 while running: the kind's periodic re-open.
    virtual void OnReopenTimer() = 0;

    // The body of a hub datagram: SN and GUID, then what the caller adds.
    qvwire::CBinArchive& BeginHubBody();
    // The caller's data as PortDataBody into the body.
    void WritePortData(const std::uint8_t* data, std::int32_t length);
    // HUB_CMD_PNP_DATA with the body and word 2 = the packet number; true when it went.
    bool SendHubData();
    void SendAnnounce();
    // The next data packet number (after a data chunk).
    void NextPacket() { ++m_wPacketNo; }
    // One chunk of the local side's bytes as HUB_CMD_PNP_DATA with this sub-command.
    void SendDataChunk(std::int32_t subCommand, const std::uint8_t* data, std::int32_t length);
    // Start: the keep-alive announce and the platform's link request.
    void AnnounceStart();
    // Re-open timer: true (and the open stamp renewed) when the timeout or 60 s have passed.
    bool ReopenDue();
    // A gateway data packet: its sequence number and the receive counters.
    void CountGatewayData(std::uint16_t seq, std::int32_t length);

    // A data reply's sequence number: a gap after a known number is logged and counted.
    void CountSequence(std::uint16_t seq);
    // Start: the stamps and the lost count.
    void ResetRunState();
    // Empties the log list; the next skipped hub send is logged again.
    void ClearLog();
    // Timer 1 while running: announce after 30 s without data, probe every 60 s.
    void OnHubTimer();

    static std::int64_t Now();

    std::int64_t m_tmLastHubSend = 0;
    std::int64_t m_tmLastLatency = 0;
    std::int64_t m_tmLastOpen = 0;
    std::uint16_t m_wPacketNo = 0;
    std::uint16_t m_wTestNo = 0;
    std::uint16_t m_wLastSeq = 0;
    std::int32_t m_nLost = 0;

private:
    bool SendHub(const std::uint8_t* header16);
    void SendProbe();

    qvwire::CBinArchive m_request{kRequestSize};
    bool m_bNoHubLogged = false;
};

} // namespace qvporthub
