#pragma once
// CFakeWatchdog: the local watchdog the device bridge reports to, on 127.0.0.1 (port 5181
// in the field; any free port in tests). It reads DaemonFrames (head 0x80EB80EB, tail
// 0xFEFEFEFE, CRC-32 over length word to payload) with its own reader, records each with
// its sender, and lets tests send any datagram to the last sender. It may be made slow, as a
// watchdog busy with other work is. Thread of its own.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <thread>
#include <vector>

namespace qvpeers {

struct TWatchdogRecord {
    std::uint16_t type = 0;
    std::uint16_t word10 = 0;
    std::uint32_t word12 = 0;
    std::uint32_t value = 0;
    std::vector<std::uint8_t> payload;
    int senderPort = 0;
};

// One record of a log frame (type 100).
struct TWatchdogLogLine {
    std::int32_t level = 0;
    std::string source;
    std::string text;
};

class CFakeWatchdog {
public:
    CFakeWatchdog();
    ~CFakeWatchdog();
    CFakeWatchdog(const CFakeWatchdog&) = delete;
    CFakeWatchdog& operator=(const CFakeWatchdog&) = delete;

    // Before Start: a watchdog as one in the field may be, with the system's default receive
    // buffer (not the large one the fake takes by default) and spending `work` on every
    // datagram before it reads the next.
    void SetSlow(std::chrono::microseconds work) { m_work = work; m_defaultBuffer = true; }
    bool Start(int port = 0);
    void Stop();
    int Port() const { return m_port; }

    std::vector<TWatchdogRecord> Received() const;
    // The records of every log frame received so far, in order.
    std::vector<TWatchdogLogLine> LogLines() const;
    std::size_t Invalid() const { return m_invalid.load(); }
    int LastSenderPort() const { return m_lastPort.load(); }

    static std::vector<std::uint8_t> Build(std::uint16_t type, std::uint32_t value,
                                           const std::vector<std::uint8_t>& payload = {});
    // From this watchdog's socket, or from a fresh socket (another source port).
    void SendToBridge(const std::vector<std::uint8_t>& bytes, bool fromOtherPort = false);

private:
    void Loop();

    int m_fd = -1;
    int m_port = 0;
    std::chrono::microseconds m_work{0};
    bool m_defaultBuffer = false;
    std::atomic<int> m_lastPort{0};
    mutable std::mutex m_lock;
    std::vector<TWatchdogRecord> m_received;
    std::atomic<std::size_t> m_invalid{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace qvpeers
