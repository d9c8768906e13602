#pragma once
// CFakeAccessServer: the platform's device-access server as the device bridge meets it, on
// 127.0.0.1. Each connection is kept apart: in Echo mode every byte goes straight back, in
// Sink mode bytes are counted (and kept, up to a cap) and nothing is answered unless a
// test sends. A connection whose peer ends its stream is closed once its pending bytes are
// out. Tests may send bytes or a generated pattern, close a connection, or hold reading.
// Runs on a thread of its own.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qvpeers {

class CFakeAccessServer {
public:
    enum class Mode { Echo, Sink };
    static constexpr std::size_t kKeepCap = 64u << 20;

    explicit CFakeAccessServer(Mode mode = Mode::Echo);
    ~CFakeAccessServer();
    CFakeAccessServer(const CFakeAccessServer&) = delete;
    CFakeAccessServer& operator=(const CFakeAccessServer&) = delete;

    bool Start();
    void Stop();
    int Port() const { return m_port; }

    int Accepted() const;
    // Per connection, in accept order.
    std::string Received(int index) const;
    std::uint64_t ReceivedCount(int index) const;
    bool PeerEnded(int index) const;   // the peer ended its stream (or reset it)
    bool IsClosed(int index) const;

    void Send(int index, const std::string& bytes);
    // Streams `count` bytes of Pattern() from offset 0.
    void SendPattern(int index, std::uint64_t count);
    void Close(int index);
    // Stops (or resumes) reading every connection, so that senders back up.
    void HoldReading(bool hold);

    static std::uint8_t Pattern(std::uint64_t offset)
    {
        return static_cast<std::uint8_t>(offset ^ (offset >> 8) ^ (offset >> 17));
    }

private:
    struct Conn;
    void Loop();
    void Wake();
    void Service(Conn& c, short revents);
    void Flush(Conn& c);
    void CloseConn(Conn& c);

    Mode m_mode;
    int m_listen = -1;
    int m_wake = -1;
    int m_port = 0;
    mutable std::mutex m_lock;
    std::vector<std::unique_ptr<Conn>> m_conns;
    std::atomic<bool> m_hold{false};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A listener that never answers a connect: its accept queue is full, so new connection
// attempts to Port() wait without an outcome until they give up.
class CBlackHoleListener {
public:
    CBlackHoleListener();
    ~CBlackHoleListener();
    CBlackHoleListener(const CBlackHoleListener&) = delete;
    CBlackHoleListener& operator=(const CBlackHoleListener&) = delete;
    bool Start();
    int Port() const { return m_port; }

private:
    int m_listen = -1;
    int m_port = 0;
    std::vector<int> m_fillers;
};

} // namespace qvpeers
