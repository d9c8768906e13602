#pragma once
// CFakeZZ: the platform's ZZ administration side for tests and the demo run. Attached to a
// CFakePlatform, it hears every frame of the fake's ZZ connections, logs the calls, and
// answers each from a script per request code: echo by default, or a scripted result,
// texts and blob, after a delay, held until released, packed or plain, or garbage.
// It keeps its own codec of the call body, so the console's codec is checked against an
// independent reader and writer.
//
// Thread-safe. The handler runs on the fake platform's thread; delayed replies go out from
// a timer thread of this object.
#include "testpeers/FakePlatform.h"
#include "tests/support/TestTime.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qvpeers {

// The fields of a call body, in wire order (texts GBK).
struct FakeZZMsg {
    std::int32_t seq = 0;
    std::int32_t valueA = 0;
    std::string textA;
    std::string textB;
    std::int32_t code = 0;
    std::int32_t valueC = 0;
    std::int32_t valueD = 0;
    std::int32_t valueB = 0;
    std::string textC;
    std::string textD;
    std::int32_t result = 0;
    std::string resultText;
    std::vector<std::uint8_t> blob;
};

enum class FakeZZPacking { Auto, Plain, Packed }; // Auto: packed from 64 bytes on

struct FakeZZReplyScript {
    bool echo = true;              // start from the request's fields (else from a zero message)
    std::int32_t result = 0;
    std::string resultText = "OK";
    std::optional<std::string> textC;
    std::optional<std::int32_t> valueB;
    std::optional<std::vector<std::uint8_t>> blob;
    int delayMs = 0;
    bool hold = false;             // kept until ReleaseHeld
    bool noReply = false;
    // A reply frame whose body is this instead of a call body (a garbage reply).
    std::optional<std::vector<std::uint8_t>> rawBody;
    std::uint32_t rawFlags = 0;
    FakeZZPacking packing = FakeZZPacking::Auto;
};

struct FakeZZCallRecord {
    ConnId conn = 0;
    std::uint32_t flags = 0;       // the frame's flags word
    std::size_t payloadSize = 0;   // as received (packed size when packed)
    bool decoded = false;
    FakeZZMsg msg;
};

class CFakeZZ {
public:
    CFakeZZ();
    ~CFakeZZ();
    CFakeZZ(const CFakeZZ&) = delete;
    CFakeZZ& operator=(const CFakeZZ&) = delete;

    // Becomes the platform's ZZ handler (the platform must outlive this object or Detach).
    void Attach(CFakePlatform& platform);
    void Detach();

    void SetDefaultReply(const FakeZZReplyScript& script);
    void SetReply(std::int32_t code, const FakeZZReplyScript& script);
    // Answer each keep-alive with one (off by default).
    void SetEchoKeepAlive(bool echo);

    // Sends a message on a ZZ connection: a notice (seq 0) or any scripted frame.
    bool SendMsg(ConnId conn, const FakeZZMsg& msg, FakeZZPacking packing = FakeZZPacking::Auto);
    // Sends the held replies now; returns how many.
    int ReleaseHeld();
    std::size_t HeldCount() const;

    std::vector<FakeZZCallRecord> Calls() const;
    int KeepAliveCount() const;
    ConnId LastConn() const;
    bool WaitForCalls(std::size_t count, std::chrono::milliseconds timeout = qvtest::kWaitLimit);
    bool WaitForKeepAlives(int count, std::chrono::milliseconds timeout = qvtest::kWaitLimit);

    // The codec.
    static std::vector<std::uint8_t> EncodeBody(const FakeZZMsg& msg);
    static bool DecodeBody(std::uint32_t flags, const std::vector<std::uint8_t>& payload, FakeZZMsg& out);
    // u32 plain length, u32 packed length, zlib stream.
    static std::vector<std::uint8_t> Pack(const std::vector<std::uint8_t>& plain);

private:
    struct Pending {
        std::chrono::steady_clock::time_point due;
        ConnId conn;
        qvwire::RPFrameHeader header;
        std::vector<std::uint8_t> payload;
    };

    void OnFrame(ConnId conn, const qvwire::CRPFrame& frame);
    void Answer(ConnId conn, const FakeZZMsg& request);
    bool SendFrame(ConnId conn, std::uint32_t flags, const std::vector<std::uint8_t>& payload);
    static void Frame(const FakeZZMsg& msg, FakeZZPacking packing, std::uint32_t& flags,
                      std::vector<std::uint8_t>& payload);
    void TimerLoop();

    // What the platform's handler reaches: cut under its lock on Detach, so a frame being
    // handled on the fake's thread never meets a destroyed object.
    struct Link {
        std::mutex lock;
        CFakeZZ* self = nullptr;
    };

    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    CFakePlatform* m_platform = nullptr;
    std::shared_ptr<Link> m_link;
    FakeZZReplyScript m_default;
    std::map<std::int32_t, FakeZZReplyScript> m_scripts;
    bool m_echoKeepAlive = false;
    std::vector<FakeZZCallRecord> m_calls;
    int m_keepAlives = 0;
    ConnId m_lastConn = 0;
    std::vector<Pending> m_held;
    std::deque<Pending> m_delayed;
    bool m_quit = false;
    std::thread m_timer;
};

} // namespace qvpeers
