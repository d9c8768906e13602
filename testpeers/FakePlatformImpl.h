#pragma once
// Inside of CFakePlatform, shared by its source files (not for tests).
//
// Threads: the fake's loop thread alone touches sockets, assemblers and the connection
// map's membership; every other field is guarded by `lock`. Other threads queue bytes in a
// connection's `out` and ask for closes, then wake the loop through `wakeFd`.
#include "testpeers/FakePlatform.h"

#include "common/wire/RPFrameAssembler.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace qvpeers {

struct FakeAccount {
    std::string application, account, password;
};

struct FakeConn {
    int fd = -1;
    FakeConnInfo info;
    std::vector<std::uint8_t> prelude; // bytes before the first head marker was seen
    std::unique_ptr<qvwire::CRPFrameAssembler> assembler;
    std::vector<std::uint8_t> out;     // queued bytes, written from outPos
    std::size_t outPos = 0;
    bool closeRequested = false;
    bool closeWhenSent = false;        // close once out is written
    std::uint64_t received = 0;        // frames read
};

struct CFakePlatform::Impl {
    mutable std::mutex lock;
    std::condition_variable changed; // a frame was logged or a connection came or went

    int listenFd = -1;
    int wakeFd = -1;
    int port = 0;
    std::thread thread;
    std::atomic<bool> quit{false};

    std::map<ConnId, std::unique_ptr<FakeConn>> conns;
    ConnId nextId = 1;

    // Script.
    std::string key;
    std::vector<FakeAccount> accounts;
    std::optional<std::string> password;
    FakeLogonReply reply;
    std::string refusalReason;
    std::uint32_t dbVersion = 1;
    std::vector<FakeGateway> gateways;
    bool packBoxList = false;
    bool echoHeartbeat = true;
    bool requireLogon = true;
    std::map<std::int32_t, std::vector<qvwire::TKMsg>> kmsgTable;
    KMsgScript kmsgScript;
    std::map<std::uint16_t, Handler> handlers;
    ZZHandler zzHandler;
    FrameObserver observer;
    std::string progHubXml = "<root><proghub/></root>";
    std::string portKey = kFakePortScrambleKey;
    PortScript portScript;
    std::vector<FakePortOp> portOps;

    // Faults.
    std::size_t splitWrites = 0;
    bool silent = false;
    bool reading = true;
    int refuse = 0;

    // Log.
    std::vector<FakeFrameRecord> frames;
    std::uint64_t seq = 0;
    int acceptCount = 0;
    int logonCount = 0;
    int logonsInFlight = 0;  // logon frames logged whose handling has not finished
    int acceptedLogonCount = 0;
    std::optional<qvwire::LogonFields> lastLogon;

    // Loop (FakePlatform.cpp).
    void Loop();
    void AcceptOne();
    void ReadConn(FakeConn& conn);
    void FlushConn(FakeConn& conn);
    void CloseFd(FakeConn& conn);
    void Wake();
    // Queues a frame under the lock; false when the connection is not open.
    bool QueueLocked(ConnId id, const qvwire::RPFrameHeader& header, const void* payload,
                     std::size_t n);
    bool QueueRawLocked(ConnId id, const std::uint8_t* bytes, std::size_t n);
    void OnFrame(FakeConn& conn, std::unique_ptr<qvwire::CRPFrame> frame);

    // Built-in answers (FakePlatformReplies.cpp); run on the loop without the lock.
    void Answer(ConnId id, const qvwire::CRPFrame& frame);
    void AnswerLogon(ConnId id, const qvwire::CRPFrame& frame);
    void AnswerKMsg(ConnId id, const qvwire::CRPFrame& frame);
    // Port operations (FakePlatformPort.cpp).
    void AnswerPort(ConnId id, const qvwire::CRPFrame& frame);
    std::vector<std::uint8_t> PortReplyBody(const FakePortReply& reply);
    void Reply(ConnId id, std::uint16_t command, const std::vector<std::uint8_t>& body,
               std::uint16_t subCode = 0, std::uint32_t flags = 0);
};

} // namespace qvpeers
