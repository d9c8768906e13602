/*
 * Plays a hub over UDP on loopback. Start binds the socket and runs a thread that takes in
 * datagrams, checks their framing, records the good ones and answers by command. Replies go to
 * whoever sent the latest datagram, so nothing can be sent before one has arrived. Tests steer the
 * answers and read the records from their own threads, with m_lock guarding the shared lists, the
 * script and the peer address.
 */
#include "testpeers/FakeHubPeer.h"

#include "common/wire/Crc.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace qvpeers {

namespace {

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void PutText(std::vector<std::uint8_t>& out, const std::string& text)
{
    Put32(out, static_cast<std::uint32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

std::vector<std::uint8_t> SnAndGuidOf(const std::string& sn, const std::vector<std::uint8_t>& guid16)
{
    std::vector<std::uint8_t> out;
    PutText(out, sn);
    out.insert(out.end(), guid16.begin(), guid16.end());
    return out;
}

std::uint32_t Get32(const std::uint8_t* p)
{
    // Each byte is widened before shifting, since a top byte of 0x80 or more would otherwise be
    // shifted into the sign bit of an int.
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// SN (uint32 length + bytes) and the 16 GUID bytes at the head of a request body.
std::vector<std::uint8_t> SnAndGuid(const std::vector<std::uint8_t>& body)
{
    if (body.size() < 4)
        return {};
    // The sum is 64 bits wide. In 32 bits a claimed length of 0xFFFFFFF0 would wrap to 4 and pass
    // the size check below.
    const std::uint64_t n = 4ull + Get32(body.data()) + 16;
    if (n > body.size())
        return {};
    return std::vector<std::uint8_t>(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(n));
}

} // namespace

CFakeHubPeer::CFakeHubPeer() = default;

CFakeHubPeer::~CFakeHubPeer()
{
    Stop();
}

bool CFakeHubPeer::Start()
{
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(m_port));  // after a Stop: where it was
    socklen_t len = sizeof a;
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    m_port = ntohs(a.sin_port);
    // Must be cleared before the thread starts, or after an earlier Stop the new Loop would end at
    // once.
    m_stop = false;
    m_thread = std::thread([this] { Loop(); });
    return true;
}

// Joins the thread before closing the socket, so Loop is done with the descriptor by then. m_port
// is kept, which lets a later Start bind to the same port.
void CFakeHubPeer::Stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

// The length counts the command word, the three words and the payload, but not the markers, itself
// or the CRC: a 28-byte payload gives length 44 and a datagram of 60 bytes. The CRC covers
// everything from the length on, so it is computed before the tail is added.
std::vector<std::uint8_t> CFakeHubPeer::Build(const THubRecord& r, std::uint32_t head, std::uint32_t tail)
{
    std::vector<std::uint8_t> out;
    Put32(out, head);
    Put32(out, static_cast<std::uint32_t>(16 + r.payload.size()));
    Put32(out, std::uint32_t(r.command) | std::uint32_t(r.extension) << 16);
    for (std::uint32_t w : r.words)
        Put32(out, w);
    out.insert(out.end(), r.payload.begin(), r.payload.end());
    Put32(out, qvwire::Crc32Ieee(out.data() + 4, out.size() - 4));
    Put32(out, tail);
    return out;
}

// Sends the bytes unchanged, so a test can also send a malformed frame. It takes m_lock, which is
// not recursive: callers must not hold it.
void CFakeHubPeer::SendRaw(const std::vector<std::uint8_t>& bytes)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_haveLast &&
        ::sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&m_last), sizeof m_last) >= 0)
        m_sent.fetch_add(1);
}

// The list is not used up: each well-formed port request gets these grants ahead of its regular
// answer until another list is set.
void CFakeHubPeer::SetBadGrantsFirst(std::vector<EBadGrant> grants)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_badGrants = std::move(grants);
}

void CFakeHubPeer::AnswerNextRequestsWith(std::vector<std::uint32_t> ports)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Stored in reverse so that pop_back hands the ports out in the order given. A new call
    // replaces whatever was still waiting.
    m_nextGrants.assign(ports.rbegin(), ports.rend());
}

THubRecord CFakeHubPeer::Grant(const std::string& sn, const std::vector<std::uint8_t>& guid16, std::uint32_t port,
                               std::uint32_t code)
{
    THubRecord r;
    r.command = 1;
    r.payload = SnAndGuidOf(sn, guid16);
    Put32(r.payload, port);
    Put32(r.payload, code);
    return r;
}

THubRecord CFakeHubPeer::LinkState(const std::string& sn, const std::vector<std::uint8_t>& guid16,
                                   std::uint32_t fault, const std::string& info, std::uint32_t code)
{
    THubRecord r;
    r.command = 3;
    r.payload = SnAndGuidOf(sn, guid16);
    Put32(r.payload, fault);
    PutText(r.payload, info);
    Put32(r.payload, code);
    return r;
}

void CFakeHubPeer::Send(const THubRecord& record)
{
    SendRaw(Build(record));
}

void CFakeHubPeer::SetStatusScript(StatusScript script)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_statusScript = std::move(script);
}

THubRecord CFakeHubPeer::StatusReply(const THubRecord& query, std::uint16_t version,
                                     std::vector<std::uint8_t> body)
{
    THubRecord reply;
    reply.command = 5001;
    reply.extension = version;
    // Only the low 16 bits of the query's first word are echoed, so 0x00050012 returns as 0x12;
    // the third word returns whole.
    reply.words[0] = query.words[0] & 0xFFFFu;
    reply.words[2] = query.words[2];
    reply.payload = std::move(body);
    return reply;
}

std::vector<THubRecord> CFakeHubPeer::Received() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_received;
}

std::size_t CFakeHubPeer::Count(std::uint16_t command, std::optional<std::uint32_t> port) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::size_t n = 0;
    // Records with the platform markers are not counted. When a port is given, a record too short
    // to name one does not match.
    for (const THubRecord& r : m_received)
        n += r.command == command && !r.platform && (!port || PortNamed(r) == port);
    return n;
}

std::optional<std::uint32_t> CFakeHubPeer::PortNamed(const THubRecord& record)
{
    // An empty head means the SN and GUID were cut short; a valid one has at least 20 bytes, and
    // the port follows it directly.
    const std::size_t head = SnAndGuid(record.payload).size();
    if (head == 0 || record.payload.size() < head + 4)
        return std::nullopt;
    return Get32(record.payload.data() + head);
}

void CFakeHubPeer::Loop()
{
    std::vector<std::uint8_t> buf(65536);
    while (!m_stop.load()) {
        pollfd pfd{m_fd, POLLIN, 0};
        // The 5 ms limit is what lets the loop notice m_stop when no traffic arrives.
        if (::poll(&pfd, 1, 5) <= 0)
            continue;
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = ::recvfrom(m_fd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n <= 0)
            continue;
        {
            // The sender is stored before Handle runs, because the answers sent from there go to
            // m_last.
            std::lock_guard<std::mutex> guard(m_lock);
            m_last = from;
            m_haveLast = true;
        }
        Handle(buf.data(), static_cast<std::size_t>(n));
    }
}

void CFakeHubPeer::Handle(const std::uint8_t* p, std::size_t n)
{
    // The programming server's markers, or the platform hub's.
    const bool platform = n >= 4 && Get32(p) == kPlatformHead;
    // 32 bytes is the smallest frame, one with an empty payload: length 16 plus 16 bytes of
    // markers, length field and CRC.
    if (n < 32 || (Get32(p) != kHead && !platform)) {
        m_invalid.fetch_add(1);
        return;
    }
    const std::uint64_t l = Get32(p + 4);
    // The order matters: only once l + 16 equals the datagram size do the CRC and tail offsets lie
    // inside it. For 60 bytes l is 44, with the CRC at 52 and the tail at 56.
    if (l < 16 || l + 16 != n || Get32(p + l + 8) != qvwire::Crc32Ieee(p + 4, l + 4) ||
        Get32(p + l + 12) != (platform ? kPlatformTail : kTail)) {
        m_invalid.fetch_add(1);
        return;
    }
    THubRecord r;
    r.command = static_cast<std::uint16_t>(Get32(p + 8));
    r.extension = static_cast<std::uint16_t>(Get32(p + 8) >> 16);
    for (int i = 0; i < 3; ++i)
        r.words[i] = Get32(p + 12 + 4 * i);
    r.payload.assign(p + 24, p + 24 + (l - 16));
    r.platform = platform;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_received.push_back(r);
    }
    if (platform)
        return;  // the platform hub answers nothing here
    if (r.command == 5000) {
        StatusScript script;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // The script is copied and then called without the lock, since Send takes the same
            // lock and the script may itself call methods that do.
            script = m_statusScript;
        }
        if (script)
            if (std::optional<THubRecord> reply = script(r))
                Send(*reply);
        return;
    }
    // 20 bytes is an empty SN, 4 bytes of length, plus the 16 GUID bytes; a malformed head comes
    // back empty and gets no bad grants.
    if (r.command == 0 && SnAndGuid(r.payload).size() >= 20) {
        std::vector<EBadGrant> bad;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            bad = m_badGrants;
        }
        for (const EBadGrant kind : bad) {
            THubRecord grant;
            grant.command = 1;
            grant.payload = SnAndGuid(r.payload);
            std::uint32_t port = m_grantPort.load();
            // A foreign grant keeps the SN but inverts the GUID bytes, so it matches no request,
            // and names the next port up.
            if (kind == EBadGrant::Foreign) {
                for (std::size_t i = grant.payload.size() - 16; i < grant.payload.size(); ++i)
                    grant.payload[i] = static_cast<std::uint8_t>(~grant.payload[i]);
                ++port;
            }
            // 70000 lies above 65535, the largest UDP port.
            port = kind == EBadGrant::PortZero ? 0 : kind == EBadGrant::PortTooLarge ? 70000 : port;
            Put32(grant.payload, port);
            // A partial grant ends after the port, 4 bytes short, though its frame and CRC are
            // still valid.
            if (kind != EBadGrant::Partial)
                Put32(grant.payload, 0);  // code
            Send(grant);
        }
    }
    std::optional<std::uint32_t> next;
    if (r.command == 0) {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_nextGrants.empty()) {
            next = m_nextGrants.back();
            m_nextGrants.pop_back();
        }
    }
    THubRecord answer;
    // A queued port is answered even while answering is switched off; only requests without one
    // stay silent.
    if (r.command == 0 && !next && !m_answerRequests.load())
        return;
    // Command 0 is answered by 1 with port and code, command 4 by 5 with the code alone. Other
    // commands are recorded but get no answer here.
    if (r.command == 0 || r.command == 4) {
        answer.command = r.command == 0 ? 1 : 5;
        answer.payload = SnAndGuid(r.payload);
        std::vector<std::uint8_t> tail;
        if (r.command == 0)
            Put32(tail, next.value_or(m_grantPort.load()));
        Put32(tail, 0);  // code
        answer.payload.insert(answer.payload.end(), tail.begin(), tail.end());
        Send(answer);
    }
}

} // namespace qvpeers
