#include "testpeers/FakeSearchResponder.h"

#include "common/wire/Crc.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace qvpeers {

namespace {
constexpr std::uint32_t kHead = 0x90EB90EBu;
constexpr std::uint32_t kTail = 0x09D709D7u;

std::uint32_t Le32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
void PutLe32(std::vector<std::uint8_t>& v, std::uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
}
// CRC-16/MODBUS bit by bit: this peer shares no table with the bridge.
std::uint16_t Modbus(const std::uint8_t* p, std::size_t n)
{
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b)
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}
int BindUdp(const std::string& ip, int port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}
} // namespace

CFakeSearchResponder::CFakeSearchResponder() = default;
CFakeSearchResponder::~CFakeSearchResponder() { Stop(); }

void CFakeSearchResponder::AddDevice(const std::string& ip, std::uint32_t state)
{
    auto d = std::make_unique<Device>();
    d->ip = ip;
    d->state = state;
    m_devices.push_back(std::move(d));
}

bool CFakeSearchResponder::Start(int port)
{
    m_any = BindUdp("0.0.0.0", port);
    if (m_any < 0)
        return false;
    sockaddr_in a{};
    socklen_t len = sizeof(a);
    ::getsockname(m_any, reinterpret_cast<sockaddr*>(&a), &len);
    m_port = ntohs(a.sin_port);
    for (auto& d : m_devices) {
        d->fd = BindUdp(d->ip, m_port);
        if (d->fd < 0)
            return false;
    }
    m_thread = std::thread([this] { Loop(); });
    return true;
}

void CFakeSearchResponder::Stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    for (auto& d : m_devices)
        if (d->fd >= 0) {
            ::close(d->fd);
            d->fd = -1;
        }
    if (m_any >= 0)
        ::close(m_any);
    m_any = -1;
}

std::vector<TSearchRecord> CFakeSearchResponder::Received() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_received;
}

int CFakeSearchResponder::Count(const std::string& device, std::uint32_t command) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    int n = 0;
    for (const auto& r : m_received)
        n += (r.device == device && r.command == command) ? 1 : 0;
    return n;
}

std::uint32_t CFakeSearchResponder::State(const std::string& device) const
{
    for (const auto& d : m_devices)
        if (d->ip == device)
            return d->state;
    return 0;
}

std::vector<std::uint8_t> CFakeSearchResponder::Build(std::uint32_t command, std::uint32_t state,
                                                      const std::vector<std::uint8_t>& payload)
{
    std::vector<std::uint8_t> f;
    PutLe32(f, kHead);
    PutLe32(f, static_cast<std::uint32_t>(24 + payload.size()));
    PutLe32(f, command);
    PutLe32(f, state);
    for (int i = 0; i < 4; ++i)
        PutLe32(f, 0x11111111u * static_cast<std::uint32_t>(i + 1));   // not read by the bridge
    f.insert(f.end(), payload.begin(), payload.end());
    const std::uint16_t crc = Modbus(f.data() + 4, f.size() - 4);
    f.push_back(static_cast<std::uint8_t>(crc >> 8));
    f.push_back(static_cast<std::uint8_t>(crc));
    PutLe32(f, kTail);
    return f;
}

void CFakeSearchResponder::SendFrom(const std::string& device, const std::vector<std::uint8_t>& bytes)
{
    sockaddr_in to{};
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_lastBridge.size() != sizeof(to))
            return;
        std::memcpy(&to, m_lastBridge.data(), sizeof(to));
    }
    for (auto& d : m_devices)
        if (d->ip == device)
            ::sendto(d->fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
}

void CFakeSearchResponder::Loop()
{
    std::vector<std::uint8_t> buf(65536);
    while (!m_stop) {
        std::vector<pollfd> fds;
        fds.push_back({m_any, POLLIN, 0});
        for (auto& d : m_devices)
            fds.push_back({d->fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), 50) <= 0)
            continue;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            sockaddr_in from{};
            socklen_t len = sizeof(from);
            const ssize_t n = ::recvfrom(fds[i].fd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n > 0)
                Handle(i == 0 ? nullptr : m_devices[i - 1].get(), buf.data(), static_cast<std::size_t>(n), &from);
        }
    }
}

void CFakeSearchResponder::Handle(Device* d, const std::uint8_t* p, std::size_t n, const void* fromPtr)
{
    const auto& from = *static_cast<const sockaddr_in*>(fromPtr);
    if (n < 38 || Le32(p) != kHead)
        return;
    const std::uint32_t length = Le32(p + 4);
    if (length < 24 || n != static_cast<std::size_t>(length) + 14)
        return;
    const std::uint16_t crc = Modbus(p + 4, length + 4);
    if (p[length + 8] != (crc >> 8) || p[length + 9] != (crc & 0xFF) || Le32(p + length + 10) != kTail)
        return;
    TSearchRecord r;
    r.device = d ? d->ip : "*";
    r.command = Le32(p + 8);
    r.payload.assign(p + 32, p + 8 + length);
    r.senderPort = ntohs(from.sin_port);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_received.push_back(r);
        m_lastBridge.assign(reinterpret_cast<const std::uint8_t*>(&from),
                            reinterpret_cast<const std::uint8_t*>(&from) + sizeof(from));
    }
    if (!m_answer)
        return;
    auto reply = [&](Device& dev, std::uint32_t command, const std::vector<std::uint8_t>& payload) {
        const auto f = Build(command, dev.state, payload);
        ::sendto(dev.fd, f.data(), f.size(), 0, reinterpret_cast<const sockaddr*>(&from), sizeof(from));
    };
    if (r.command == 880 && !d) {
        for (auto& dev : m_devices)
            reply(*dev, 881, {});
    } else if (r.command == 882 && d && r.payload.size() >= 4) {
        d->state = Le32(r.payload.data()) == 1 ? 1 : 0;
        reply(*d, 882, {});
    } else if (r.command == 883 && d) {
        // uint32, text A, number, text B, text: "run", 7, "ok", ""
        std::vector<std::uint8_t> s;
        PutLe32(s, 0);
        PutLe32(s, 3);
        s.insert(s.end(), {'r', 'u', 'n'});
        PutLe32(s, 7);
        PutLe32(s, 2);
        s.insert(s.end(), {'o', 'k'});
        PutLe32(s, 0);
        reply(*d, 883, s);
    }
}

} // namespace qvpeers
