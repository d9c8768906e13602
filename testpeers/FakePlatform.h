#pragma once
// CFakePlatform: a platform server on 127.0.0.1 for link tests and the demo run. It accepts
// any number of connections, reads RPFrames with either marker pair (each connection uses
// the pair of the first head marker it sends; replies use the same pair), opens and checks
// the sealed logon, answers the console's requests from a script, and logs every frame.
//
// It runs on a thread of its own. Every public method may be called from any thread.
// Handlers and observers run on the fake's thread: they may call Send/SendRaw/... but must
// not block on the fake (no WaitFor* inside a handler).
// A handler replaced or removed while a frame is being handled may still finish that one
// call afterwards: keep what it uses alive through a shared_ptr, not a raw this.
//
// Order of handling a received frame:
//   1. logged (Frames(), WaitForFrame, the frame observer);
//   2. a ZZ connection (first frame 9100 or 9101) goes to the ZZ handler, nothing else;
//   3. while silent, nothing more;
//   4. a handler registered for the command: returning true ends the handling;
//   5. the built-in answer. Before a successful logon only logon and heartbeat are
//      answered (SetRequireLogon(false) answers everything).
//
// Built-in answers (value word of every frame the fake writes = DbVersion() unless a
// caller's header says otherwise):
//   1 heartbeat     -> a heartbeat back (SetEchoHeartbeat)
//   12 logon        -> LogonReply: the script, or a refusal (see kLogonErr*); a logon of
//                      the port-mapping program ("ckind" 4) gets the programming-server XML
//                      (SetProgHubXml) in place of the configuration XML
//   10 logon (V2)   -> the second generation's reply: result, reason, 0, "", the XML
//   20 box list V2  -> the second generation's device list (sub-code 0)
//   601 port op     -> logged in PortOps(); answered from the port script, else: open and
//                      close get code 0 "OK", data is echoed (packed as the program packs)
//   21 box status   -> result 0 and the state of every gateway
//   30 box list     -> the device list, plain or packed (SetPackBoxList)
//   31 desc get     -> SN, result, version, description JSON
//   32 desc set     -> count 1, SN, result 0, the settings JSON sent
//   35 register all -> empty body
//   36 register box -> command echo, SN, result 1 (known SN) or 0, "OK"/"unknown"
//   51 box RT data  -> SN, result 1 (the real-time block is for a handler to script)
//   200 value write -> error 0, "OK"
//   1000 / 1010     -> SN, parameter, text, file name echoed
//   3000 KMsg       -> each message answered from the KMsg script (kind table or callback)
//   other commands (2000/2001 file pieces included) -> logged only; script with handlers.
#include "common/wire/KMsg.h"
#include "common/wire/LogonRequest.h"
#include "common/wire/RPFrame.h"
#include "common/wire/UxRecord.h"
#include "testpeers/FakeGateway.h"
#include "testpeers/FakePortOps.h"
#include "tests/support/TestTime.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvpeers {

using ConnId = int; // 1, 2, 3... in accept order, never reused

// Platform command codes the fake knows.
inline constexpr std::uint16_t kCmdHeartbeat = 1;
inline constexpr std::uint16_t kCmdResult = 3;
inline constexpr std::uint16_t kCmdLogonV2 = 10;
inline constexpr std::uint16_t kCmdLogon = 12;
inline constexpr std::uint16_t kCmdBoxListV2 = 20;
inline constexpr std::uint16_t kCmdBoxStatus = 21;
inline constexpr std::uint16_t kCmdBoxList = 30;
inline constexpr std::uint16_t kCmdBoxDescGet = 31;
inline constexpr std::uint16_t kCmdBoxDescSet = 32;
inline constexpr std::uint16_t kCmdRegisterAll = 35;
inline constexpr std::uint16_t kCmdRegisterBox = 36;
inline constexpr std::uint16_t kCmdRTValues = 50;
inline constexpr std::uint16_t kCmdBoxRTData = 51;
inline constexpr std::uint16_t kCmdRTValuesZip = 52;
inline constexpr std::uint16_t kCmdValueWrite = 200;
inline constexpr std::uint16_t kCmdPatchTask = 300;
inline constexpr std::uint16_t kCmdPatchReply = 301;
inline constexpr std::uint16_t kCmdPort = 601;
inline constexpr std::uint16_t kCmdBoxFileUpload = 1000;
inline constexpr std::uint16_t kCmdBoxFileSync = 1010;
inline constexpr std::uint16_t kCmdFilePiece = 2000;
inline constexpr std::uint16_t kCmdFilePieceAck = 2001;
inline constexpr std::uint16_t kCmdKMsg = 3000;
inline constexpr std::uint16_t kCmdZZKeepAlive = 9100;
inline constexpr std::uint16_t kCmdZZCall = 9101;

// Error codes of the fake's logon refusals (the reply's first field).
inline constexpr std::int32_t kLogonErrBadBody = -91;   // body unreadable
// -92 / -93: the sealed block did not open (wrong key, damaged): the open result itself
inline constexpr std::int32_t kLogonErrBadJson = -94;   // the JSON is not a logon object
inline constexpr std::int32_t kLogonErrBadAccount = 1;  // unknown account or wrong password

// The LogonReply the fake answers to an accepted logon (fields in wire order).
struct FakeLogonReply {
    std::int32_t error = 0;
    std::string reason;                                   // GBK
    std::int32_t featureLevel = 1;
    std::string configXml = "<root hdsf=\"0\" cfgflg=\"0\"/>";
    std::int32_t rightsEx = 0x4;                          // field 5
    std::int32_t rights = 0x3;                            // field 6
    std::int32_t field7 = 0;
    std::int32_t field8 = 0;
    std::int32_t rights3 = 0x2;                           // field 9
    std::int32_t field10 = 0;
    std::uint16_t subCode = 0; // 1: the two extension words follow; 2: and the firmware text
    std::int32_t ext1 = 0, ext2 = 0;
    std::string firmware;      // "a.b.c.d", with sub-code 2

    // The body of the reply as the console reads it.
    std::vector<std::uint8_t> Body() const;
    // The second generation's reply: error, reason, int32 0, empty text, the XML.
    std::vector<std::uint8_t> BodyV2(const std::string& xml) const;
    // "<root hdsf=.. cfgflg=..><tdb ip=.. pt=.. inm=.. flg=../></root>"
    static std::string ConfigXml(int hdsf, int cfgflg, const std::string& tdbHost = {},
                                 int tdbPort = 0, const std::string& tdbName = {},
                                 int tdbFlag = 0);
};

// One received frame as logged.
struct FakeFrameRecord {
    std::int64_t timeMs = 0;       // wall clock, ms since 1970
    std::uint64_t seq = 0;         // 1, 2, 3... over all connections
    ConnId conn = 0;
    qvwire::RPMarkers markers{};
    std::uint32_t lengthWord = 0;  // bits 0-29 the whole frame size, 30-31 the flags received
    qvwire::RPFrameHeader header;
    std::vector<std::uint8_t> payload;
    bool zz = false;               // arrived on a ZZ connection
};

// One operation-record write (KMsg 6002) received: the size of its data and the records in it.
struct FakeOpRecordWrite {
    std::size_t dataSize = 0;
    std::vector<qvwire::TUxRecord> records;
};

struct FakeConnInfo {
    ConnId id = 0;
    bool open = false;
    bool markersKnown = false;
    qvwire::RPMarkers markers = qvwire::RP_MARKERS_V1;
    bool zz = false;
    bool loggedOn = false;
    std::optional<qvwire::LogonFields> logon; // the last logon request that opened
    std::string logonJson;                    // its JSON text
};

class CFakePlatform {
public:
    // Consulted before the built-in answer; true: handled.
    using Handler = std::function<bool(ConnId, const qvwire::CRPFrame&)>;
    // Frames of ZZ connections.
    using ZZHandler = std::function<void(ConnId, const qvwire::CRPFrame&)>;
    // Replies to one received KMsg; nullopt: fall back to the kind table.
    using KMsgScript =
        std::function<std::optional<std::vector<qvwire::TKMsg>>(ConnId, const qvwire::TKMsg&)>;
    using FrameObserver = std::function<void(const FakeFrameRecord&)>;

    CFakePlatform();
    ~CFakePlatform();
    CFakePlatform(const CFakePlatform&) = delete;
    CFakePlatform& operator=(const CFakePlatform&) = delete;

    // Listens on 127.0.0.1 at port (0: a free one) and starts the thread; false on failure.
    bool Start(int port = 0);
    // Closes every connection and the listener and ends the thread.
    void Stop();
    int Port() const;

    // --- script -------------------------------------------------------------------
    // Logon key (16 bytes); default kPlatformLogonKeyDefault.
    void SetLogonKey(const std::string& key);
    // Accounts: once any is added, a logon must match one (application, account, password).
    void AddAccount(const std::string& application, const std::string& account,
                    const std::string& password);
    // Without accounts: when set, only the password is checked.
    void SetPassword(std::optional<std::string> password);
    // The reply to an accepted logon. A reply with error != 0 refuses every logon.
    void SetLogonReply(const FakeLogonReply& reply);
    FakeLogonReply LogonReplyScript() const;
    // Reason text of refusals made by the checks (GBK).
    void SetRefusalReason(const std::string& reason);
    void SetDbVersion(std::uint32_t version);
    std::uint32_t DbVersion() const;
    void SetGateways(std::vector<FakeGateway> gateways);
    std::vector<FakeGateway> Gateways() const;
    void SetPackBoxList(bool packed);
    void SetEchoHeartbeat(bool echo);
    void SetRequireLogon(bool require);
    // KMsg replies by kind (bit 31 masked); a reply whose SN is empty gets the request's
    // SN, one whose kind is 0 the request's kind. All replies go in one envelope whose
    // sub-code is the request frame's.
    void SetKMsgReply(std::int32_t kind, std::vector<qvwire::TKMsg> replies);
    void SetKMsgScript(KMsgScript script);
    // Replaces any handler of the command; an empty function removes it.
    void RegisterHandler(std::uint16_t command, Handler handler);
    void SetZZHandler(ZZHandler handler);
    // The "<root><proghub>...</proghub></root>" XML of port-mapper logon replies.
    void SetProgHubXml(std::string xml);
    // node attributes per server: nm, addr, addrgw, port, portts (empty: left out).
    struct ProgHubNode {
        std::string nm, addr, addrgw, port, portts;
    };
    static std::string ProgHubXml(const std::vector<ProgHubNode>& nodes);
    void SetPortScrambleKey(const std::string& key);
    // Replies to one port operation; nullopt: the built-in answer.
    using PortScript =
        std::function<std::optional<std::vector<FakePortReply>>(ConnId, const FakePortOp&)>;
    void SetPortScript(PortScript script);
    bool SendPortReply(ConnId conn, const FakePortReply& reply);
    // A body of the RM_CMD_RT_VALUES push: one kind-8 value reporting a gateway's state.
    static std::vector<std::uint8_t> StatePushBody(const std::string& sn, std::int32_t state);
    void SetFrameObserver(FrameObserver observer);

    // --- sending (queued; written by the fake's thread in order) --------------------
    // False when the connection is not open. Markers: the connection's pair (V1 until
    // it sent a head marker).
    bool Send(ConnId conn, const qvwire::RPFrameHeader& header,
              const std::vector<std::uint8_t>& payload = {});
    // Header with value = DbVersion().
    bool Send(ConnId conn, std::uint16_t command, const std::vector<std::uint8_t>& payload = {},
              std::uint16_t subCode = 0, std::uint32_t flags = 0);
    bool SendRaw(ConnId conn, const std::vector<std::uint8_t>& bytes);
    // To every open, logged-on platform (not ZZ) connection; returns how many.
    int Broadcast(const qvwire::RPFrameHeader& header, const std::vector<std::uint8_t>& payload);
    // A KMsg envelope with the messages (extended: sub-code 1 with extended headers).
    bool PushKMsg(ConnId conn, const std::vector<qvwire::TKMsg>& messages, bool extended);

    // --- faults -----------------------------------------------------------------------
    bool SendGarbage(ConnId conn, std::size_t count, std::uint8_t seed = 0x5A);
    // Every later write goes out in send() calls of at most n bytes (0: whole).
    void SetSplitWrites(std::size_t n);
    // Silent: frames are still read and logged, nothing is answered (handlers neither).
    void SetSilent(bool silent);
    // Not reading: received bytes stay in the kernel (the peer's sends back up).
    void SetReading(bool reading);
    // whenSent: once every byte queued for the connection has been written.
    bool CloseConn(ConnId conn, bool whenSent = false);
    void CloseAll();
    // The next count accepted connections are closed at once; -1: all until set to 0.
    void RefuseConnections(int count);

    // --- observation -----------------------------------------------------------------
    std::vector<ConnId> ConnIds() const;        // open connections, oldest first
    std::optional<FakeConnInfo> Conn(ConnId conn) const;
    int AcceptCount() const;                    // every accepted connection, refused too
    std::vector<FakeFrameRecord> Frames() const;
    void ClearFrames();
    // The last logon read; waits (at most 5 s) until every logon frame already logged is read.
    std::optional<qvwire::LogonFields> LastLogon() const;
    std::vector<FakePortOp> PortOps() const;
    // The operation-record writes received that carry a record with this content, oldest first.
    std::vector<FakeOpRecordWrite> OpRecordWrites(const std::string& content) const;
    int LogonCount() const;                     // logon frames received
    int AcceptedLogonCount() const;

    // Wait while the calling thread's Qt event loop runs (when there is one), so a client
    // on this thread goes on working. Bounded by timeout stretched by the test time factor.
    std::optional<FakeFrameRecord> WaitForFrame(
        const std::function<bool(const FakeFrameRecord&)>& pred,
        std::chrono::milliseconds timeout = qvtest::kWaitLimit);
    // The next frame with this command whose seq is above afterSeq.
    std::optional<FakeFrameRecord> WaitForCommand(
        std::uint16_t command, std::chrono::milliseconds timeout = qvtest::kWaitLimit,
        std::uint64_t afterSeq = 0);
    bool WaitForConnections(int openCount,
                            std::chrono::milliseconds timeout = qvtest::kWaitLimit);
    bool WaitUntil(const std::function<bool()>& pred,
                   std::chrono::milliseconds timeout = qvtest::kWaitLimit);
    // The seq of the newest logged frame (0: none).
    std::uint64_t LastSeq() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace qvpeers
