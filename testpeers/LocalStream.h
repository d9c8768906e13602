#pragma once
// CLocalStream: a local program that streams bytes into a channel and reads the gateway's
// echo back (or sends one request and reads a long reply), for the tests of lossless relaying. A writer thread pushes `total` bytes (a
// block repeated, so a stream of hundreds of MiB costs no memory), blocking when the
// channel holds back; a reader thread compares what comes back with what was sent. Both stop
// at the end of the stream or an error. Works on sockets and ptys alike; the fd is its own.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

namespace qvpeers {

class CLocalStream {
public:
    // Starts both threads on fd (taken over: closed by the destructor).
    CLocalStream(int fd, std::string block, std::size_t total);
    // A program that sends `request` once and then reads `total` bytes back, `block`
    // repeated: a browser asking for a large page.
    CLocalStream(int fd, std::string request, std::string block, std::size_t total);
    ~CLocalStream();
    CLocalStream(const CLocalStream&) = delete;
    CLocalStream& operator=(const CLocalStream&) = delete;

    std::size_t Total() const { return m_total; }
    std::size_t Written() const { return m_written.load(); }
    std::size_t Received() const { return m_received.load(); }
    // The reader saw the end of the stream (or an error) before everything came back.
    bool Ended() const { return m_ended.load(); }
    // The stream ended by a reset, not by the peer's orderly close.
    bool WasReset() const { return m_reset.load(); }
    bool Complete() const { return m_received.load() == m_total; }
    // What came back so far is the start of what was sent, byte for byte (no gap, no change).
    bool IntactPrefix() const { return !m_mismatch.load(); }
    // The program stops taking what comes back (a debugger, a busy tool) or takes it again.
    void PauseReading(bool pause)
    {
        m_readingStopped = false;
        m_pauseAt = pause ? 0 : SIZE_MAX;
        m_paused = pause;
    }
    // After PauseReading(true): the reader has seen the pause, so no read of its is still under
    // way (one that was may take more bytes long after the pause, on a loaded machine).
    bool ReadingStopped() const { return m_readingStopped.load(); }
    // The program takes the first `at` bytes of what comes back, then stops as PauseReading.
    void PauseReadingAt(std::size_t at) { m_pauseAt = at; }
    // The program takes what comes back at this rate (bytes per second, in reads of a tenth
    // of a second's worth at most); 0 reads as fast as it comes.
    void SetReadRate(double bytesPerSecond) { m_readRate = bytesPerSecond; }

private:
    void Write();
    void Read();

    int m_fd;
    std::string m_block;  // what comes back, repeated
    std::size_t m_total;
    std::string m_out;    // what is sent, repeated
    std::size_t m_outTotal;
    std::atomic<std::size_t> m_written{0};
    std::atomic<std::size_t> m_received{0};
    std::atomic<bool> m_mismatch{false};
    std::atomic<bool> m_ended{false};
    std::atomic<bool> m_reset{false};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_paused{false};
    std::atomic<bool> m_readingStopped{false};
    std::atomic<std::size_t> m_pauseAt{SIZE_MAX};
    std::atomic<double> m_readRate{0};
    std::thread m_writer;
    std::thread m_reader;
};

// n bytes that do not shrink when packed.
std::string RandomBytes(std::size_t n, unsigned seed = 7);

} // namespace qvpeers
