#pragma once
// CTCPClientMSRunWnd: the run window of the multi-session TCP channel, made for browsers
// that open many short connections. Every local connection is a session with its own uid;
// its bytes go to the gateway as port data 43 behind a 16-byte session head (uid, close
// flag, 0, 0), and the gateway's replies carry the uid of the session they are for. A
// visitor that closes is reported at the next 500 ms sweep; a reply of just the head ends
// its session (its visitor still gets what waits for it). With 1025 ticked, a chunk holding an HTTP "Host:" line goes through the
// platform session with that line naming the target device instead; refused there, the
// refusal is logged as the platform's and ends that visitor alone (the link is not at fault).
#include "porthub/channels/frame/RTRunWnd.h"
#include "porthub/channels/net/LocalSocketDefs.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace qvporthub {

class CModuleTCPClientMS;
class CVLSocketMSListen;
class CVLStreamClient;

class CTCPClientMSRunWnd final : public CRTRunWnd, public IVLSocketMSOwner {
public:
    enum : int {
        IDC_SESSIONS = 1023,
        IDC_WEBREQ = 1025,
        IDC_CLEAR = 1026,
    };
    static constexpr int kListenBacklog = 1024;
    static constexpr int kListMax = 256;
    static constexpr int kSessionHead = 16;

    explicit CTCPClientMSRunWnd(CModuleTCPClientMS& module);
    ~CTCPClientMSRunWnd() override;

    // The chunk with its first "Host:" line (not at the very start, ended by a carriage
    // return) replaced by "Host: host:port" into out; false, out untouched, when it has none.
    static bool RewriteHostLine(const std::uint8_t* data, int length, const std::string& host, std::int32_t port,
                                std::vector<std::uint8_t>& out);

    // IVLSocketMSOwner.
    int OnVisitorData(std::int32_t uid, const std::uint8_t* data, int length) override;
    void OnVisitorBatch(std::int32_t uid, const std::uint8_t* data, int length, int most) override;
    int SendSessionClose(std::int32_t uid) override;
    void LogClientMessage(const std::string& text) override;
    void LogDeviceMessage(const std::string& text) override;
    bool IsChannelRunning() const override { return IsRunning(); }

    void OnPortReply(std::uint16_t seq, const std::string& sn, const qvsys::TGuid& guid, std::uint32_t subCmd,
                     std::int32_t code, const std::string& text, std::int32_t length,
                     const std::uint8_t* data) override;
    void OnCommand(int id) override;

    CVLSocketMSListen* Listener() const { return m_pListener.get(); }

protected:
    void BuildControls() override;
    void OnInitDialog() override;
    bool OpenEndpoint() override;
    bool CloseEndpoint() override;
    void SendOpenRequest(std::int32_t subCommand) override;
    void SendCloseRequest() override;
    void OnGatewayData(const std::uint8_t* data, std::int32_t length) override;
    void EnableInputs(bool stopped) override;
    void OnStarted() override;
    void OnSettings() override;
    void OnTimer1() override;
    void OnLinkFlow(bool hold) override;
    void OnLinkLost() override;
    // Clients waiting for a link that stays down are closed as on a loss, with the same line.
    void OnLinkUnavailable() override { OnLinkLost(); }
    void ShowLinkLog(const std::string& line) override;

private:
    CModuleTCPClientMS& Ms() const;
    // The platform session refused a rewritten request of the visitor uid, for `why`.
    void OnPlatformRefused(std::int32_t uid, const char* why);
    void AddStampedLine(int listId, const char* prefix, const std::string& text);
    // The line telling what one visitor never got; nothing when 0.
    void LogUndelivered(const CVLStreamClient& client, std::uint64_t lost);
    // Drops every session (dropped: the line for how many, a format with %d, or null) and
    // says in one line what those with bytes still meant for them never got.
    int TellUndelivered(CVLSocketMSListen& listener, const char* dropped = nullptr);

    std::unique_ptr<CVLSocketMSListen> m_pListener;
    // The rewritten chunk, reused from request to request.
    std::vector<std::uint8_t> m_rewrite;
};

} // namespace qvporthub
