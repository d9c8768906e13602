/*
 * Runs a poll loop on one thread that accepts loopback clients, reassembles their frames, records
 * each request with its payload opened and answers from scripted state. Data goes from Read
 * through the client's assembler to OnFrame, which decodes and stores the request, then to Answer,
 * which builds a reply body and writes it to the same socket. One mutex guards the client list,
 * the scripted values and the recorded requests. The loop lets go of it only while it polls, so a
 * test's change takes effect between two passes.
 */
#include "testpeers/FakeAccountServer.h"

#include "common/wire/RPFrameAssembler.h"
#include "common/wire/RPReaderConfig.h"
#include "common/wire/SealedJsonBlock.h"
#include "testpeers/LoopbackTcp.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace qvpeers {

namespace {

constexpr std::uint16_t kCmdAccount = 9000;
constexpr std::uint16_t kCmdUserAdmin = 9001;
constexpr std::uint16_t kCmdFetchOnline = 9010;

// A little-endian reader that stops at the end.
struct Reader {
    const std::uint8_t* p;
    std::size_t n;
    // Never passes n, so the n - at in the checks below can't wrap around.
    std::size_t at = 0;
    // Sticky: after one short read, later reads return zero or an empty string, so a caller can
    // read a whole layout and test this once at the end.
    bool ok = true;

    std::uint32_t U32()
    {
        if (!ok || n - at < 4) {
            ok = false;
            return 0;
        }
        // Each byte is widened before its shift and the result doesn't depend on the host's byte
        // order: 28 23 00 00 reads as 0x2328, which is 9000.
        const std::uint32_t v = std::uint32_t(p[at]) | std::uint32_t(p[at + 1]) << 8 |
                                std::uint32_t(p[at + 2]) << 16 | std::uint32_t(p[at + 3]) << 24;
        at += 4;
        return v;
    }
    std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
    std::string Str()
    {
        const std::uint32_t len = U32();
        // The length is compared with what is left before anything is copied, so a huge length
        // fails instead of allocating. With 10 bytes left, a length of 11 clears ok.
        if (!ok || n - at < len) {
            ok = false;
            return {};
        }
        std::string s(reinterpret_cast<const char*>(p + at), len);
        at += len;
        return s;
    }
};

// Low byte first, the reverse of Reader::U32: 9001 goes out as 29 23 00 00.
void PutU32(std::string& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(v >> (8 * i)));
}

// The prefix counts bytes, not characters, and no terminator follows. An empty string is just four
// zero bytes.
void PutStr(std::string& out, const std::string& s)
{
    PutU32(out, static_cast<std::uint32_t>(s.size()));
    out += s;
}

std::vector<std::uint8_t> Bytes(const std::string& s)
{
    return std::vector<std::uint8_t>(s.begin(), s.end());
}

// Ends a user's entry in both the list and the modify block: two strings from the user, then three
// empty ones, so at least 20 bytes.
void PutUserTail(std::string& out, const FakeAccountUser& u)
{
    PutStr(out, u.extra1);
    PutStr(out, u.extra2);
    for (int i = 0; i < 3; ++i)
        PutStr(out, "");
}

} // namespace

// One assembler per connection keeps the streams of different clients apart. Loop drops an entry
// whose fd is negative.
struct CFakeAccountServer::Client {
    int fd = -1;
    std::unique_ptr<qvwire::CRPFrameAssembler> assembler;
};

CFakeAccountServer::CFakeAccountServer()
    : m_key(qvwire::kAccountPayloadKeyDefault), m_addends(qvwire::kUserAdminAddendsDefault)
{
}

CFakeAccountServer::~CFakeAccountServer()
{
    // Destroying a thread that is still joinable would end the process, so it is joined here even
    // if the test never called Stop.
    Stop();
}

bool CFakeAccountServer::Start()
{
    m_listen = BindLoopback(SOCK_STREAM, m_port);
    if (m_listen < 0)
        return false;
    // Stop leaves this set, so it is cleared before the thread starts; otherwise Loop would return
    // at once on a second Start.
    m_stop = false;
    m_thread = std::thread([this] { Loop(); });
    return true;
}

void CFakeAccountServer::Stop()
{
    // The join comes before the lock. Loop takes m_lock on every pass, so waiting for it with the
    // lock held would deadlock.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard g(m_lock);
    for (auto& c : m_clients)
        if (c->fd >= 0)
            ::close(c->fd);
    m_clients.clear();
    if (m_listen >= 0)
        ::close(m_listen);
    // Lets Stop run again, from the destructor for instance, without closing a descriptor number
    // that may by then belong to something else.
    m_listen = -1;
}

// The same key opens requests and seals replies, so a change affects both directions.
void CFakeAccountServer::SetKey(const std::string& key)
{
    std::lock_guard g(m_lock);
    m_key = key;
}

void CFakeAccountServer::SetAddends(const std::array<std::uint8_t, 8>& addends)
{
    std::lock_guard g(m_lock);
    m_addends = addends;
}

// Replaces an earlier script for the sub-command. One without a script gets a default
// FakeAccountReply: result 0, empty reason, no payload.
void CFakeAccountServer::SetReply(std::uint32_t subCommand, const FakeAccountReply& reply)
{
    std::lock_guard g(m_lock);
    m_replies[subCommand] = reply;
}

// This list changes only here: a modify request is answered but not applied to it.
void CFakeAccountServer::SetUsers(std::vector<FakeAccountUser> users)
{
    std::lock_guard g(m_lock);
    m_users = std::move(users);
}


void CFakeAccountServer::SetModifyReplyName(std::optional<std::string> name)
{
    std::lock_guard g(m_lock);
    m_modifyName = std::move(name);
}

void CFakeAccountServer::SetOnlineValue(const std::string& value)
{
    std::lock_guard g(m_lock);
    m_online = value;
}

void CFakeAccountServer::Loop()
{
    // The poll below waits at most 5 ms, which bounds how long a stop request or a change of the
    // reading switch goes unnoticed.
    while (!m_stop.load()) {
        std::vector<pollfd> fds;
        {
            // Held only while the set is built and released before the poll, so callers on other
            // threads don't wait out the timeout.
            std::lock_guard g(m_lock);
            fds.push_back({m_listen, POLLIN, 0});
            // With reading off only the listener is polled: new clients are still accepted, but
            // nothing is taken from the existing ones.
            if (m_reading.load())
                for (auto& c : m_clients)
                    fds.push_back({c->fd, POLLIN, 0});
        }
        ::poll(fds.data(), fds.size(), 5);
        std::lock_guard g(m_lock);
        if (fds[0].revents & POLLIN)
            Accept();
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if (fds[i].revents == 0)
                continue;
            // CloseClients may have emptied the list during the poll, so the client is looked up
            // again by descriptor and a miss is skipped.
            auto it = std::find_if(m_clients.begin(), m_clients.end(),
                                   [&](const auto& c) { return c->fd == fds[i].fd; });
            if (it != m_clients.end())
                Read(**it);
        }
        // Erased only once all reads of this pass are done, because Read, OnFrame and Answer hold
        // references to the clients.
        m_clients.erase(std::remove_if(m_clients.begin(), m_clients.end(), [](const auto& c) { return c->fd < 0; }),
                        m_clients.end());
    }
}

void CFakeAccountServer::Accept()
{
    // Takes one connection per pass; others stay queued and make the next poll return. The socket
    // is non-blocking, which is why Write has to handle EAGAIN.
    const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
        return;
    auto client = std::make_unique<Client>();
    client->fd = fd;
    client->assembler = std::make_unique<qvwire::CRPFrameAssembler>(nullptr, qvwire::AccountReader());
    m_clients.push_back(std::move(client));
    // Counts every accepted connection and never goes down, unlike OpenClients.
    ++m_accepted;
}

void CFakeAccountServer::Read(Client& client)
{
    ReadFrames(client.fd, *client.assembler, [&](const qvwire::CRPFrame& frame) { OnFrame(client, frame); });
}

// Runs with m_lock held by Loop, so it uses the key, the addends and the request list directly and
// must not call the public methods that lock.
void CFakeAccountServer::OnFrame(Client& client, const qvwire::CRPFrame& frame)
{
    FakeAccountRequest r;
    r.header = frame.Header();
    r.word0 = r.header.Word0();
    r.body = frame.Body();
    Reader in{r.body.data(), r.body.size()};
    if (r.header.command == kCmdAccount) {
        r.reserved = in.I32();
        r.sealedLength = in.I32();
        // The sealed bytes start at offset 8, so a 40-byte body can hold at most 32. If the length
        // is negative or too large, openResult stays -1 and the request is still recorded.
        if (in.ok && r.sealedLength >= 0 && static_cast<std::size_t>(r.sealedLength) <= r.body.size() - in.at)
            r.openResult = qvwire::SealedJsonBlock::Open(r.body.data() + in.at,
                                                         static_cast<std::size_t>(r.sealedLength), m_key, r.json);
    } else if (r.header.command == kCmdUserAdmin) {
        r.rawLength = in.I32();
        r.packedLength = in.I32();
        // A good read proves the body has at least 8 bytes, so size() - 8 can't wrap. The packed
        // length must match exactly (52 for a 60-byte body), and the raw length is capped below 64
        // MiB before a buffer of that size is made.
        if (in.ok && r.rawLength >= 0 && r.rawLength < (64 << 20) && r.packedLength >= 0 &&
            static_cast<std::size_t>(r.packedLength) == r.body.size() - 8) {
            std::vector<std::uint8_t> packed(r.body.begin() + 8, r.body.end());
            // Undoes the addends on the first eight bytes, modulo 256: 0x05 less 0x10 gives 0xF5.
            // Data of eight bytes or fewer is left alone, the same rule as in PackAdmin.
            if (packed.size() > 8)
                for (std::size_t i = 0; i < 8; ++i)
                    packed[i] = static_cast<std::uint8_t>(packed[i] - m_addends[i]);
            std::string block(static_cast<std::size_t>(r.rawLength), '\0');
            // Goes in as the room available and comes back as the size produced, which must equal
            // the length the request stated.
            uLongf outLen = static_cast<uLongf>(block.size());
            if (::uncompress(reinterpret_cast<Bytef*>(block.data()), &outLen, packed.data(),
                             static_cast<uLong>(packed.size())) == Z_OK &&
                outLen == block.size()) {
                r.unpacked = true;
                r.block = block;
                Reader b{reinterpret_cast<const std::uint8_t*>(r.block.data()), r.block.size()};
                r.time = b.U32();
                // Skips seven words; with the time word they fill a 32-byte head, the size
                // ListBlock and ModifyBlock also put first.
                for (int i = 0; i < 7; ++i)
                    b.U32();
                r.admin = b.Str();
                r.password = b.Str();
                b.I32();
                if (r.header.value == 101) {
                    FakeAccountUser u;
                    u.name = b.Str();
                    u.desc = b.Str();
                    u.rights = b.I32();
                    u.extra1 = b.Str();
                    u.extra2 = b.Str();
                    while (b.ok && b.at < b.n)
                        r.trailing.push_back(b.Str());
                    // Set only when every string was read whole, so Answer never echoes a
                    // half-read user.
                    if (b.ok)
                        r.modified = u;
                }
                // Tightens the earlier result: a short read or leftover bytes clear it, and Answer
                // then stays silent.
                r.unpacked = b.ok && b.at == b.n;
            }
        }
    }
    // Stored before answering and whatever the outcome, so malformed and unanswered requests are
    // counted too.
    m_requests.push_back(r);
    Answer(client, r);
}

void CFakeAccountServer::Answer(Client& client, const FakeAccountRequest& r)
{
    const std::uint32_t sub = r.header.value;
    if (r.header.command == kCmdAccount) {
        FakeAccountReply script;
        if (auto it = m_replies.find(sub); it != m_replies.end())
            script = it->second;
        if (!script.answer)
            return;
        // A raw body wins over the result, reason and payload of the same script.
        if (script.rawBody) {
            WriteFrame(client.fd, kCmdAccount, sub, *script.rawBody);
            return;
        }
        // Declared at this level because the call below takes a pointer into it. Left empty, it
        // gives a null pointer and so a reply without payload.
        std::optional<std::vector<std::uint8_t>> sealed;
        if (script.payloadJson)
            sealed = qvwire::SealedJsonBlock::Seal(*script.payloadJson, m_key);
        WriteFrame(client.fd, kCmdAccount, sub,
                   AccountReplyBody(script.result, script.reason, sealed ? &*sealed : nullptr));
    } else if (r.header.command == kCmdUserAdmin && r.unpacked) {
        if (sub == 100 && m_answerList.load()) {
            WriteFrame(client.fd, kCmdUserAdmin, sub, PackAdmin(ListBlock(m_users)));
        } else if (sub == 101 && r.modified && m_modifyError) {
            // Works on a copy, so the recorded request keeps the name the client sent.
            FakeAccountUser u = *r.modified;
            if (m_modifyName)
                u.name = *m_modifyName;
            WriteFrame(client.fd, kCmdUserAdmin, sub, PackAdmin(ModifyBlock(*m_modifyError, u)));
        }
    } else if (r.header.command == kCmdFetchOnline) {
        std::string body;
        PutU32(body, 0);
        PutU32(body, 0);
        PutStr(body, m_online);
        WriteFrame(client.fd, kCmdFetchOnline, 0, Bytes(body));
    }
}

// Result, reason and a presence flag, then, with a payload, a zero word, its length and its bytes.
// An empty reason without payload makes 12 bytes; 48 sealed bytes make it 68.
std::vector<std::uint8_t> CFakeAccountServer::AccountReplyBody(std::int32_t result, const std::string& reason,
                                                              const std::vector<std::uint8_t>* sealed)
{
    std::string body;
    PutU32(body, static_cast<std::uint32_t>(result));
    PutStr(body, reason);
    PutU32(body, sealed ? 1 : 0);
    if (sealed) {
        PutU32(body, 0);
        PutU32(body, static_cast<std::uint32_t>(sealed->size()));
        body.append(sealed->begin(), sealed->end());
    }
    return Bytes(body);
}

// After the 32-byte head come a zero word and, at offset 36, the user count. With no users the
// block is 40 bytes.
std::string CFakeAccountServer::ListBlock(const std::vector<FakeAccountUser>& users)
{
    std::string block(32, '\0');
    PutU32(block, 0);
    PutU32(block, static_cast<std::uint32_t>(users.size()));
    for (const auto& u : users) {
        PutStr(block, u.name);
        PutStr(block, u.desc);
        PutU32(block, static_cast<std::uint32_t>(u.regDate));
        PutU32(block, static_cast<std::uint32_t>(u.kept));
        PutU32(block, static_cast<std::uint32_t>(u.rights));
        PutUserTail(block, u);
    }
    return block;
}

// The error stands where the list block has its count, and the single user goes out without
// regDate and kept.
std::string CFakeAccountServer::ModifyBlock(std::int32_t error, const FakeAccountUser& u)
{
    std::string block(32, '\0');
    PutU32(block, 0);
    PutU32(block, static_cast<std::uint32_t>(error));
    PutStr(block, u.name);
    PutStr(block, u.desc);
    PutU32(block, static_cast<std::uint32_t>(u.rights));
    PutUserTail(block, u);
    return block;
}

// Takes no lock: Answer calls it while Loop holds m_lock, and a std::mutex can't be locked twice
// by one thread.
std::vector<std::uint8_t> CFakeAccountServer::PackAdmin(const std::string& block) const
{
    // compressBound gives the worst case, so compress has room enough; the resize then cuts the
    // buffer to the real length.
    std::vector<std::uint8_t> packed(::compressBound(static_cast<uLong>(block.size())));
    uLongf len = static_cast<uLongf>(packed.size());
    ::compress(packed.data(), &len, reinterpret_cast<const Bytef*>(block.data()), static_cast<uLong>(block.size()));
    packed.resize(len);
    if (packed.size() > 8)
        for (std::size_t i = 0; i < 8; ++i)
            packed[i] = static_cast<std::uint8_t>(packed[i] + m_addends[i]);
    std::string body;
    // The unpacked size comes first, then the packed size, in the order OnFrame reads them.
    PutU32(body, static_cast<std::uint32_t>(block.size()));
    PutU32(body, static_cast<std::uint32_t>(packed.size()));
    body.append(packed.begin(), packed.end());
    return Bytes(body);
}

// Continues after partial sends and gives up after 5000 tries, about five seconds when a client
// reads nothing. Its callers hold m_lock, so other calls wait that long too.
void CFakeAccountServer::Write(int fd, const std::vector<std::uint8_t>& bytes)
{
    std::size_t off = 0;
    // A test server: a short blocking retry is fine here.
    for (int tries = 0; fd >= 0 && off < bytes.size() && tries < 5000; ++tries) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE
        // that would end the test process.
        const ssize_t n = ::send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
        if (n > 0)
            off += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void CFakeAccountServer::WriteFrame(int fd, std::uint16_t command, std::uint32_t subCommand,
                                    const std::vector<std::uint8_t>& body)
{
    qvwire::RPFrameHeader h;
    h.command = command;
    h.value = subCommand;
    Write(fd, qvwire::BuildRPFrame(qvwire::RP_MARKERS_V1, h, body.data(), static_cast<std::ptrdiff_t>(body.size())));
}

void CFakeAccountServer::SendFrame(std::uint16_t command, std::uint32_t subCommand, const std::vector<std::uint8_t>& body)
{
    // Frames are written on the caller's thread; the lock keeps them from mixing with an answer
    // the loop is sending.
    std::lock_guard g(m_lock);
    for (auto& c : m_clients)
        WriteFrame(c->fd, command, subCommand, body);
}

void CFakeAccountServer::SendRaw(const std::vector<std::uint8_t>& bytes)
{
    std::lock_guard g(m_lock);
    for (auto& c : m_clients)
        Write(c->fd, bytes);
}

void CFakeAccountServer::CloseClients()
{
    // Only the clients go; the listener stays open, so they can connect again.
    std::lock_guard g(m_lock);
    for (auto& c : m_clients) {
        if (c->fd >= 0)
            ::close(c->fd);
        c->fd = -1;
    }
    m_clients.clear();
}

std::vector<FakeAccountRequest> CFakeAccountServer::Requests() const
{
    std::lock_guard g(m_lock);
    return m_requests;
}

std::size_t CFakeAccountServer::CountRequests(std::uint16_t command, std::optional<std::uint32_t> subCommand) const
{
    std::lock_guard g(m_lock);
    return static_cast<std::size_t>(std::count_if(m_requests.begin(), m_requests.end(), [&](const auto& r) {
        // Without a sub-command every request of the command counts, so 9001 alone covers both
        // list and modify.
        return r.header.command == command && (!subCommand || r.header.value == *subCommand);
    }));
}

std::size_t CFakeAccountServer::Connections() const
{
    std::lock_guard g(m_lock);
    return m_accepted;
}

std::size_t CFakeAccountServer::OpenClients() const
{
    std::lock_guard g(m_lock);
    return m_clients.size();
}

std::vector<FakeAccountUser> DemoAccountUsers()
{
    return {{"operator", "一号线操作员", 20240105, 0, 3, "", ""},
            {"viewer", "只读帐号", 20240312, 0, 1, "", ""},
            {"service", "维护人员", 20250820, 0, 7, "", ""}};
}

} // namespace qvpeers
