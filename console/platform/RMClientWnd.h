#pragma once
// CRMClientWnd: the console's single object for the platform. It owns the link thread,
// logs on, paces every periodic request on a 50 ms timer, takes received frames from the
// thread and hands each to the dispatcher, and offers the request senders to the rest of
// the console. It is a message target on the UI thread; the shell shows its log.
#include "common/sys/MsgTarget.h"
#include "common/wire/BinArchive.h"
#include "common/wire/KMsg.h"
#include "common/wire/QVValueWrite.h"
#include "console/platform/RMCommThread.h"
#include "console/platform/RMRequests.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qvconsole {

// A log line queued by another thread for the link window (wParam 0, lParam 0).
inline constexpr std::uint32_t WM_OUTPUT_MSG = 0x602;

class CRMClientWnd : public qvsys::CMsgTarget {
public:
    static constexpr std::uint32_t kPaceTimer = 1;
    static constexpr std::uint32_t kPaceMs = 50;
    static constexpr std::uint32_t kTakeTimer = 2;
    static constexpr std::uint32_t kTakeMs = 3000;
    static constexpr std::size_t kLogMaxLines = 1024;
    // Seconds between requests of each kind (a heartbeat needs more than its figure).
    static constexpr std::int64_t kLogonEvery = 30;
    static constexpr std::int64_t kBoxListEvery = 180;
    static constexpr std::int64_t kRegisterEvery = 30;
    static constexpr std::int64_t kBoxStatusEvery = 300;
    static constexpr std::int64_t kHeartbeatAfter = 60;

    CRMClientWnd();
    ~CRMClientWnd() override;

    // Starts the link thread and the 3 s frame-taking timer (the dialog's initialisation).
    void Init();
    // A new logon: credentials sealed, the thread pointed at the server (dropping the
    // current connection) and the pacing timer restarted.
    void Logon(const std::string& application, const std::string& account,
               const std::string& password, const std::string& host, int port);
    // Stops the pacing and the thread (at exit).
    void Shutdown();
    int IsConnected() const;
    CRMCommThread* CommThread() const { return m_pCommThread.get(); }

    // Logon request (sealing, pacing).
    int SealLogonRequest(const std::string& account, const std::string& password,
                         const std::string& application);
    void SendLogonRequest(std::int64_t now);

    // The link's log: at most 1025 lines, emptied when a line comes with more than 1024.
    void WriteLinkLog(int kind, const std::string& text);
    // Any thread: the line reaches the log through WM_OUTPUT_MSG.
    void QueueLog(const std::string& text);
    const std::deque<std::string>& LogLines() const { return m_log; }
    void ClearLog() { m_log.clear(); }
    // The shell's view of the log and the logon dialog's status field hear each line.
    void SetLogListener(std::function<void(const std::string& line, const std::string& text)> f)
    {
        m_logListener = std::move(f);
    }
    // Asked to show the window while the link is down after a first logon.
    void SetRevealHandler(std::function<void()> f) { m_reveal = std::move(f); }
    void SetVisible(bool visible) { m_bVisible = visible; }

    // One pacing step (timer 1); public so that tests and the shell can run it at a time.
    void OnPaceTimer(std::int64_t now);

    // The dispatcher of received frames, called on the UI thread for each frame in order;
    // the frame is freed afterwards. Nothing happens here: the console's dispatcher
    // overrides it.
    virtual void DispatchFrame(CRMFrame& /*frame*/) {}
    // Handles one received KMsg: above 0 when the handler took the message out of msg.
    virtual int DispatchKMsg(std::unique_ptr<qvwire::TKMsg>& /*msg*/) { return 0; }
    // Part of the logged-on pacing run by the file transfer (send the next piece).
    virtual void PaceFileSend(std::int64_t /*now*/) {}

    // What the pacing needs from a LogonReply: its error code (the first field); nullopt
    // for a payload too short to hold it, which is ignored.
    static std::optional<std::int32_t> LogonReplyError(const CRMFrame& frame);
    // The pacing side of a LogonReply, after its body was read: on success logged on and
    // the device list due; then the version check, the register-all mark and a heartbeat.
    void ApplyLogonOutcome(std::int32_t error, std::uint32_t remoteDbVersion);
    // Compares a received value word with the box list version: a difference is logged
    // ("-->Recv: <what> LDbVer=%d RDbVer=%d") and, unless the word is 0, marked.
    void CheckDbVersion(std::uint32_t remoteDbVersion, const char* what);
    // Reads a received KMsg envelope and hands every message to DispatchKMsg in order.
    void OnKMsgFrame(const CRMFrame& frame);

    // Senders (RMRequests.cpp): 0, kRMSendNotConnected (only those that test the link) or
    // kRMSendTooLarge when the body does not fit the send archive (nothing sent).
    int SendHeartbeat();
    int RequestBoxStatus();
    int RequestBoxList();
    int RegisterAllRT();
    int RequestBoxDesc(const std::string& sn);
    int SendBoxDescUpdate(const std::string& sn, std::int32_t a, std::int32_t b,
                          const std::string& text);
    // One RM_CMD_BOX_DESC_SET for several gateways (count, then each entry).
    struct TBoxDescSet {
        std::string sn;
        std::int32_t version = 0;
        std::int32_t code = 0;
        std::string text;
    };
    int SendBoxDescUpdates(const std::vector<TBoxDescSet>& sets);
    int RegisterBoxRTData(const std::string& sn, std::int32_t reg);
    int FetchBoxRTData(const std::string& sn);
    // Destroys every record and empties the list after writing them.
    int SendValueWrites(const std::string& sn, std::list<qvwire::TQVValueWrite>& writes);
    int SendPatchTask(const std::string& sn, std::int32_t a, std::int32_t b, std::int32_t c,
                      const std::string& commandText);
    int RequestBoxFileUpload(const std::string& sn, std::int32_t a, std::int32_t b);
    int RequestBoxFileSync(const std::string& sn, std::int32_t a, std::int32_t b);
    int SendBoxRestart(const std::string& sn, std::int32_t operation, std::int32_t v1,
                       std::int32_t v2, const std::string& text, std::int32_t v3,
                       std::int32_t dataLength, const void* data);
    int SendKMsg(const std::string& sn, std::int32_t first, std::int32_t extValue,
                 const std::string& extText, std::int32_t kind, std::int32_t param,
                 std::int32_t third, const std::string& text, const void* data,
                 std::int32_t dataLength);
    // One operation record (KMsg 6002 to the application group) from the logged-on account:
    // module 1, type 0, time 0. Nothing while not logged on (-1).
    int SendOperationRecord(const std::string& content, const std::string& sn, int level,
                            const std::string& title);

    void OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam) override;
    void OnTimer(std::uint32_t timerId) override;

    // State shared with the dispatcher (times: seconds since 1970, 0 = never).
    int m_bClosing = 0;
    int m_bLoggedOn = 0;
    int m_bRevealWhenDown = 0;   // the has-logged-on mark
    int m_bVersionsDiffer = 0;
    int m_bRegisterPending = 0;
    std::int64_t m_tmLastLogon = 0;
    std::int64_t m_tmLastBoxList = 0;
    std::int64_t m_tmLastRegister = 0;
    std::int64_t m_tmLastBoxStatus = 0;
    std::int64_t m_tmLastHeartbeat = 0;
    std::int64_t m_tmCreated = 0;

    std::string m_strApplication, m_strAccount, m_strPassword;
    std::string m_strServerHost = "127.0.0.1";
    int m_nServerPort = 0;
    // The logon key setting; must equal the platform's.
    std::string m_strLogonKey;
    std::string m_strLogonJson;
    std::vector<std::uint8_t> m_logonBlock;

    qvwire::CBinArchive m_sendArchive{kRMSendArchiveSize};
    qvwire::CBinArchive m_recvArchive{qvwire::CBinArchive::EmptyTag{}, qvwire::CBinArchive::kLoad};

private:
    void OnLinkMessage(qvsys::WPARAM wParam, qvsys::LPARAM lParam);
    void OnOutputMsg();
    // Queues what the send archive holds, or refuses it when it overflowed.
    int QueueArchive(std::uint16_t command, std::uint16_t subCode, std::uint32_t value);

    std::unique_ptr<CRMCommThread> m_pCommThread;
    std::mutex m_logLock;
    std::deque<std::pair<int, std::string>> m_logQueue;
    std::deque<std::string> m_log;
    std::function<void(const std::string&, const std::string&)> m_logListener;
    std::function<void()> m_reveal;
    bool m_bVisible = false;
    // The link state as told by the thread's notices. The pacing waits for the up notice:
    // the thread's flag turns on first, and a logon sent before the notice clears its
    // stamp would be followed by a second one at once.
    bool m_bLinkUp = false;
};

} // namespace qvconsole
