#pragma once
// CRMClientWnd: the port-mapping program's session with the platform server. It logs on
// with the sealed logon request, keeps the link alive (heartbeat, status, gateway list),
// merges gateway lists and states into the gateway list, learns the programming servers
// from the logon reply, reports each step to the logon dialog that watches it, sends
// operation records as KMsg, and carries the port requests of the channels through the
// platform, routing their replies back to the channels' run windows.
//
// Two platform generations: 0 ("Halvex.V1", V1 markers, logon 12, list 30, status 21,
// pushes 50) and 1 ("Halvex.V2", V2 markers, logon 10, list 20). Everything runs on the
// thread that created the session (checked where thread checks are on); pacing reads the
// injectable clock. The gateway list's pacing and intake live in CRMBoxList, the writing of
// requests in CRMRequestWriter.
#include "common/sys/MsgTarget.h"
#include "common/sys/ThreadOwner.h"
#include "common/wire/RPFrame.h"
#include "common/wire/SealedJsonBlock.h"
#include "porthub/core/links/LogRepeats.h"
#include "porthub/core/links/PlatformSessionObserver.h"
#include "porthub/core/links/RMBoxList.h"
#include "porthub/core/links/RMClientSocket.h"
#include "porthub/core/links/RMRequestWriter.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qvporthub {

class CModule;
struct TServerAddr;

inline constexpr std::uint16_t RM_CMD_HEARTBEAT = 1;
inline constexpr std::uint16_t RM_CMD_LOGON = 12;
inline constexpr std::uint16_t RM_CMD_LOGON_V2 = 10;
inline constexpr std::uint16_t RM_CMD_BOX_STATUS = 21;
inline constexpr std::uint16_t RM_CMD_RT_VALUES = 50;

class CRMClientWnd : public qvsys::CMsgTarget, public IRMClientSocketOwner {
public:
    static constexpr std::uint32_t kTimerId = 1;
    static constexpr std::uint32_t kTimerMs = 500;
    static constexpr std::size_t kMaxLogLines = 256;
    // "yyyy-mm-dd hh:mm:ss mmm" at the head of each session log line.
    static constexpr std::size_t kStampLength = 23;
    static constexpr std::int64_t kLogonEvery = 30;
    static constexpr std::int64_t kListEvery = CRMBoxList::kListEvery;
    static constexpr std::int64_t kStatusEvery = CRMBoxList::kStatusEvery;
    static constexpr std::int64_t kHeartbeatAfter = 61;
    // Connect errors and server closes: the next attempt 10 s after the failed one began.
    static constexpr std::int64_t kRetryAfterLoss = 10;

    // Shows a log line with its level as colour (the main frame's status bar).
    using StatusSink = std::function<void(const std::string& line, std::int32_t level)>;

    CRMClientWnd();
    ~CRMClientWnd() override;

    // The dialog initialisation: makes the socket. Called once by the creator.
    void Create();
    // Stops the timer, closes and deletes the socket; the session ends for good.
    void Shutdown();

    // Stores the credentials, builds the logon block, drops a connected socket, connects
    // at once and (re)starts the 500 ms timer.
    void Logon(const std::string& ent, const std::string& user, const std::string& password);
    // The customer edition's values for the next logon block.
    void SetCustomerLogon(const std::string& sn, const std::string& user, const std::string& token);
    // Builds the logon JSON and the sealed block from the stored credentials.
    void BuildLogonBlock();

    // The platform logon key (a 16-character setting that must equal the platform's).
    void SetLogonKey(const std::string& key);

    // Platform generation 0 or 1 (the logon dialog's choice); the socket follows.
    void SetPlatGen(int gen);
    int PlatGen() const { return m_nPlatGen; }

    // "%s Kind=%d Level=%d %s" into the session log, the status sink and the observers; a
    // line repeated among the last few is kept once, with its count, "text (x3)".
    void WriteLog(std::int32_t kind, std::int32_t level, const std::string& text) override;
    // One KMsg as RM_CMD_KMSG (3000), header value 1. Returns 0.
    int SendKMsg(const std::string& sn, std::int32_t kind, std::int32_t param,
                 std::int32_t param2, const std::string& text, const void* data,
                 std::int32_t length);

    // --- port requests through the platform (fire and forget) ------------------------
    void RequestPnPLink(const CModule& module, std::int32_t v1, std::int32_t v2,
                        std::int32_t v3, const std::string& text);
    void ReportPortState(const CModule& module, std::int32_t state, const std::string& gwAddr,
                         std::int32_t v1, std::int32_t v2, std::int32_t v3);
    void RequestSerialOpen(const CModule& module, std::int32_t subCommand, std::int32_t value);
    void RequestSerialClose(const CModule& module, std::int32_t subCommand);
    void RequestTcpOpen(const CModule& module, std::int32_t subCommand, std::int32_t v1,
                        std::int32_t v2);
    void RequestTcpClose(const CModule& module, std::int32_t subCommand);
    // Port data; sub-command 43 carries the session uid and close flag first. 0 when sent,
    // else CRMRequestWriter::kNoSocket or kTooLong: nothing went, nobody was told.
    int SendPortData(const CModule& module, std::int32_t subCommand, const void* data,
                     std::int32_t length, std::int32_t sessionUid = 0,
                     std::int32_t closeFlag = 0);

    // --- socket owner operations --------------------------------------------------------
    void OnLinkReset() override;
    void OnLinkWritable(int errorCode) override;
    void OnConnectResult(int errorCode) override;
    void OnServerClose(int errorCode) override;
    // The platform server to connect to next (the application state's rotation).
    const TServerAddr* NextServer() const override;
    qvsys::MsgTargetId FrameTarget() const override { return TargetId(); }

    // --- messages -------------------------------------------------------------------------
    void OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam) override;
    void OnTimer(std::uint32_t timerId) override;
    void OnFrameReady();
    // One received frame of the current generation.
    void Dispatch(const qvwire::RPFrameHeader& header, const std::uint8_t* payload,
                  std::size_t length);

    // --- observers and views ----------------------------------------------------------
    IPlatformSessionObserver* m_pLogonObserver = nullptr;
    IPlatformSessionObserver* m_pCustomerObserver = nullptr;
    bool m_bLoggedOn = false;
    void SetStatusSink(StatusSink sink) { m_statusSink = std::move(sink); }

    CRMClientSocket* Socket() const { return m_pSocket.get(); }
    const std::deque<std::string>& LogLines() const { return m_logLines; }
    const std::string& LogonJson() const { return m_strLogonJson; }
    const std::string& Ent() const { return m_strEnt; }
    const std::string& User() const { return m_strUser; }
    bool BoxListNeeded() const { return m_boxList.Needed(); }
    void SetBoxListNeeded() { m_boxList.SetNeeded(); }

private:
    void SendLogon(std::int64_t now);
    enum class LogonOutcome { Accepted, Refused, LinkLost };
    void ReportToObservers(std::int32_t code, const std::string& text, LogonOutcome outcome);

    // Frame handlers.
    void OnLogonReply(const qvwire::RPFrameHeader& header, const std::uint8_t* p, std::size_t n);
    void OnPortReply(const std::uint8_t* p, std::size_t n);

    std::unique_ptr<CRMClientSocket> m_pSocket;
    std::string m_strEnt, m_strUser, m_strPassword;
    std::string m_strCustomerSn, m_strCustomerUser, m_strCustomerToken;
    std::string m_strLogonJson;
    std::string m_strLogonKey{qvwire::kPlatformLogonKeyDefault};
    std::vector<std::uint8_t> m_sealed;
    int m_nPlatGen = 0;
    std::int64_t m_tmLastLogon = 0;
    std::int64_t m_tmLastHeartbeat = 0;
    std::int64_t m_tmLastReceive = 0;
    CRMBoxList m_boxList;
    CRMRequestWriter m_requests;
    qvsys::CThreadOwner m_thread;
    std::deque<std::string> m_logLines;
    CLogRepeats m_logRepeats;
    StatusSink m_statusSink;
};

} // namespace qvporthub
