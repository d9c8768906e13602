/*
 * Receives watchdog datagrams on a loopback UDP port, checks their framing and keeps the valid
 * ones for tests to inspect. A thread started by Start runs Loop, which counts malformed frames,
 * appends good ones under m_lock and remembers the sender's port. SendToBridge uses that port, so
 * the bridge has to send something first. Build makes frames in the same layout that Loop accepts,
 * and LogLines decodes the stored log frames on request.
 */
#include "testpeers/FakeWatchdog.h"

#include "common/wire/BinArchive.h"
#include "common/wire/Crc.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace qvpeers {

namespace {
constexpr std::uint32_t kDogHead = 0x80EB80EBu;
constexpr std::uint32_t kDogTail = 0xFEFEFEFEu;

// Assembled byte by byte, so neither alignment nor the host's byte order matters.
std::uint32_t DogLe32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
void DogPutLe32(std::vector<std::uint8_t>& v, std::uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
}
} // namespace

CFakeWatchdog::CFakeWatchdog() = default;
CFakeWatchdog::~CFakeWatchdog() { Stop(); }

bool CFakeWatchdog::Start(int port)
{
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    // getsockname reads back the bound address, which is how the real port becomes known when port
    // 0 asked for a free one.
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0
        || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return false;
    m_port = ntohs(a.sin_port);
    // Room for a burst of log frames: a datagram the buffer cannot hold is lost, and tests
    // count what arrives. Without the privilege to force it, the system's limit applies.
    const int room = 8 << 20;
    if (!m_defaultBuffer && ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof(room)) != 0)
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof(room));
    // Started last, since Loop uses the descriptor from its first pass.
    m_thread = std::thread([this] { Loop(); });
    return true;
}

void CFakeWatchdog::Stop()
{
    m_stop = true;
    // Join before closing, so that Loop cannot poll a closed descriptor. The thread sees the flag
    // after its current poll, at most about 50 ms when idle. A second call finds nothing to join
    // or close.
    if (m_thread.joinable())
        m_thread.join();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

std::vector<TWatchdogRecord> CFakeWatchdog::Received() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_received;
}

std::vector<TWatchdogLogLine> CFakeWatchdog::LogLines() const
{
    std::vector<TWatchdogLogLine> out;
    // Works on a copy, so decoding does not hold the lock and block the receiving thread.
    for (const auto& r : Received()) {
        if (r.type != 100)
            continue;
        qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, r.payload.data(), static_cast<int>(r.payload.size()));
        std::string tag;
        std::int32_t count = 0, zero = 0;
        std::uint8_t b = 0;
        std::uint16_t w = 0;
        ar.ReadString(tag);
        ar.ReadInt32(count);
        // The count comes from the payload, so a read failure also ends the loop; a zero or
        // negative count gives no lines.
        for (int i = 0; i < count && !ar.HasReadFailure(); ++i) {
            TWatchdogLogLine line;
            // The byte, the eight 16-bit words and the next integer are read only to move past
            // them, as is the tag further down.
            ar.ReadByte(b);
            for (int k = 0; k < 8; ++k)
                ar.ReadUInt16(w);
            ar.ReadInt32(zero);
            ar.ReadInt32(line.level);
            ar.ReadString(tag);
            ar.ReadString(line.source);
            ar.ReadString(line.text);
            out.push_back(std::move(line));
        }
    }
    return out;
}

std::vector<std::uint8_t> CFakeWatchdog::Build(std::uint16_t type, std::uint32_t value,
                                               const std::vector<std::uint8_t>& payload)
{
    std::vector<std::uint8_t> f;
    DogPutLe32(f, kDogHead);
    // Counts the 12 fixed bytes from the type to the value plus the payload, but not head, length,
    // CRC or tail. A 5-byte payload gives length 17 and a frame of 33 bytes.
    DogPutLe32(f, static_cast<std::uint32_t>(12 + payload.size()));
    f.push_back(static_cast<std::uint8_t>(type));
    f.push_back(static_cast<std::uint8_t>(type >> 8));
    f.push_back(0);
    f.push_back(0);
    DogPutLe32(f, 0);
    DogPutLe32(f, value);
    f.insert(f.end(), payload.begin(), payload.end());
    // Covers everything after the head, including the length word, and so must follow the payload
    // directly.
    DogPutLe32(f, qvwire::Crc32Ieee(f.data() + 4, f.size() - 4));
    DogPutLe32(f, kDogTail);
    return f;
}

void CFakeWatchdog::SendToBridge(const std::vector<std::uint8_t>& bytes, bool fromOtherPort)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(m_lastPort.load()));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int fd = m_fd;
    // A new unbound socket gets a port of its own from the system, so the bridge sees a sender
    // other than the watchdog's port.
    if (fromOtherPort)
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    if (fromOtherPort)
        ::close(fd);
}

void CFakeWatchdog::Loop()
{
    // Larger than any UDP payload over IPv4, so a datagram is never cut short.
    std::vector<std::uint8_t> buf(65536);
    while (!m_stop) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        sockaddr_in from{};
        socklen_t len = sizeof(from);
        const ssize_t n = ::recvfrom(m_fd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n <= 0)
            continue;
        // Busy, not asleep: the time goes on the datagram whatever the scheduler does.
        for (const auto until = std::chrono::steady_clock::now() + m_work; std::chrono::steady_clock::now() < until;) {
        }
        // Set before the checks, so even a malformed datagram decides where SendToBridge sends.
        m_lastPort = ntohs(from.sin_port);
        const std::uint8_t* d = buf.data();
        const std::size_t size = static_cast<std::size_t>(n);
        // Held in 64 bits so that adding 16 cannot wrap: in 32 bits a stated 0xFFFFFFFF would
        // become 15.
        const std::uint64_t length = size >= 8 ? DogLe32(d + 4) : 0;
        // The order matters: the size tests come before the reads at offsets taken from the
        // length. The smallest frame has length 12, its CRC at offset 20, its tail at 24 and 28
        // bytes in all.
        if (size < 28 || DogLe32(d) != kDogHead || length < 12 || size != length + 16
            || DogLe32(d + length + 8) != qvwire::Crc32Ieee(d + 4, static_cast<std::size_t>(length + 4))
            || DogLe32(d + length + 12) != kDogTail) {
            ++m_invalid;
            continue;
        }
        TWatchdogRecord r;
        r.type = static_cast<std::uint16_t>(d[8] | d[9] << 8);
        r.word10 = static_cast<std::uint16_t>(d[10] | d[11] << 8);
        r.word12 = DogLe32(d + 12);
        r.value = DogLe32(d + 16);
        // The body starts at offset 8, so it ends at 8 + length, where the CRC begins; length 12
        // gives an empty payload.
        r.payload.assign(d + 20, d + 8 + length);
        r.senderPort = m_lastPort;
        std::lock_guard<std::mutex> guard(m_lock);
        m_received.push_back(std::move(r));
    }
}

} // namespace qvpeers
