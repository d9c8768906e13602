// The fake platform's loop: listener, connections, reading and writing, frame log.
#include "testpeers/FakePlatform.h"
#include "testpeers/FakePlatformImpl.h"

#include "common/wire/RPReaderConfig.h"
#include "common/wire/SealedJsonBlock.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qvpeers {

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;
// Bytes kept while no head marker has been seen (a marker may be cut at the end).
constexpr std::size_t kPreludeKeep = 3;
// Limit on headless bytes. With 65,530 held and 10 more arriving, the buffer reaches 65,540,
// passes 65,536 and is cut to its last 3, which could still begin a 4-byte marker.
constexpr std::size_t kPreludeMax = 64 * 1024;

// System clock, so it can jump when the time is set; the seq given in OnFrame is what orders the
// log.
std::int64_t WallMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Shifts fix the byte order whatever the host's: 0x12345678 becomes 78 56 34 12.
void PutLe32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Offset of the first head marker of either pair in the bytes, and which pair.
std::optional<std::pair<std::size_t, qvwire::RPMarkers>> FindHead(const std::vector<std::uint8_t>& b)
{
    std::uint8_t v1[4], v2[4];
    PutLe32(v1, qvwire::RP_MARKERS_V1.head);
    PutLe32(v2, qvwire::RP_MARKERS_V2.head);
    // Writing the bound as i + 4 <= size keeps it from wrapping on fewer than 4 bytes; the loop
    // then doesn't run and the caller waits for more.
    for (std::size_t i = 0; i + 4 <= b.size(); ++i) {
        if (std::memcmp(&b[i], v1, 4) == 0)
            return std::make_pair(i, qvwire::RP_MARKERS_V1);
        if (std::memcmp(&b[i], v2, 4) == 0)
            return std::make_pair(i, qvwire::RP_MARKERS_V2);
    }
    return std::nullopt;
}

} // namespace

CFakePlatform::CFakePlatform() : m_impl(std::make_unique<Impl>())
{
    m_impl->key = std::string(qvwire::kPlatformLogonKeyDefault);
    m_impl->refusalReason = "登录校验失败";
    m_impl->gateways = DemoGateways();
}

CFakePlatform::~CFakePlatform()
{
    Stop();
}

bool CFakePlatform::Start(int port)
{
    Impl& d = *m_impl;
    // A thread that is still joinable means a running server. Stop joins it, so a later Start
    // passes this test again.
    if (d.thread.joinable())
        return false;
    d.listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (d.listenFd < 0)
        return false;
    int one = 1;
    ::setsockopt(d.listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    socklen_t len = sizeof a;
    // getsockname writes the bound address back into a, which is how port 0 turns into the number
    // the kernel chose.
    if (::bind(d.listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(d.listenFd, 16) != 0 ||
        ::getsockname(d.listenFd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(d.listenFd);
        d.listenFd = -1;
        return false;
    }
    d.wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (d.wakeFd < 0) {
        ::close(d.listenFd);
        d.listenFd = -1;
        return false;
    }
    {
        std::lock_guard<std::mutex> g(d.lock);
        d.port = ntohs(a.sin_port);
    }
    // A previous Stop leaves quit set, so it has to be cleared before the new thread tests it.
    d.quit = false;
    d.thread = std::thread([&d] { d.Loop(); });
    return true;
}

// Does nothing unless started. It joins the loop thread, so it must not be called from a handler
// or observer, which run on that very thread.
void CFakePlatform::Stop()
{
    Impl& d = *m_impl;
    if (!d.thread.joinable())
        return;
    // Set before the wake-up, so the woken loop sees it; without the wake-up poll could sleep on
    // for up to a second.
    d.quit = true;
    d.Wake();
    // The descriptors and connections are released after the join, when the loop can no longer be
    // using them. The port number is kept.
    d.thread.join();
    for (auto& [id, c] : d.conns)
        d.CloseFd(*c);
    {
        std::lock_guard<std::mutex> g(d.lock);
        d.conns.clear();
    }
    ::close(d.listenFd);
    ::close(d.wakeFd);
    d.listenFd = d.wakeFd = -1;
    d.changed.notify_all();
}

int CFakePlatform::Port() const
{
    std::lock_guard<std::mutex> g(m_impl->lock);
    return m_impl->port;
}

void CFakePlatform::Impl::Wake()
{
    if (wakeFd < 0)
        return;
    // An eventfd takes 8-byte writes and adds them up, so several wake-ups before the loop runs
    // cost it a single round.
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t r = ::write(wakeFd, &one, sizeof one);
}

void CFakePlatform::Impl::Loop()
{
    std::vector<pollfd> fds;
    std::vector<FakeConn*> polled;
    while (!quit) {
        fds.clear();
        polled.clear();
        fds.push_back({wakeFd, POLLIN, 0});
        fds.push_back({listenFd, POLLIN, 0});
        {
            std::lock_guard<std::mutex> g(lock);
            // While the thread runs, connections are erased here and not in the read or write
            // steps. Those just set closeRequested, which keeps the pointers in polled valid for
            // the rest of the round after the lock is released.
            for (auto it = conns.begin(); it != conns.end();) {
                FakeConn& c = *it->second;
                // closeRequested drops whatever is still queued, while closeWhenSent waits for
                // outPos to reach the end of out; with an empty queue it closes at once.
                if (c.closeRequested || (c.closeWhenSent && c.outPos >= c.out.size())) {
                    CloseFd(c);
                    it = conns.erase(it);
                    changed.notify_all();
                    continue;
                }
                // With reading off the data stays in the kernel's buffer, but poll still reports
                // POLLHUP and POLLERR.
                short ev = reading ? POLLIN : 0;
                if (c.outPos < c.out.size())
                    ev |= POLLOUT;
                fds.push_back({c.fd, ev, 0});
                polled.push_back(&c);
                ++it;
            }
        }
        if (::poll(fds.data(), fds.size(), 1000) < 0 && errno != EINTR)
            break;
        if (fds[0].revents & POLLIN) {
            // One read sets the eventfd counter back to zero, however many wake-ups it holds.
            std::uint64_t n;
            [[maybe_unused]] ssize_t r = ::read(wakeFd, &n, sizeof n);
        }
        if (fds[1].revents & POLLIN)
            AcceptOne();
        // polled[i] belongs to fds[i + 2], after the wake-up and listening descriptors. A
        // connection accepted just above is in neither list and gets its turn next round.
        for (std::size_t i = 0; i < polled.size(); ++i) {
            FakeConn& c = *polled[i];
            const short re = fds[i + 2].revents;
            if (re & POLLOUT)
                FlushConn(c);
            if (c.fd >= 0 && (re & (POLLIN | POLLHUP | POLLERR)))
                ReadConn(c);
        }
    }
}

void CFakePlatform::Impl::AcceptOne()
{
    // Takes one connection per round; others still waiting make poll report the listener again.
    const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
        return;
    std::lock_guard<std::mutex> g(lock);
    ++acceptCount;
    // A positive count runs down, so 2 refuses two connections and then accepts; a negative one
    // stays until changed. Refused connections count as accepted but use up no id.
    if (refuse != 0) {
        if (refuse > 0)
            --refuse;
        ::close(fd);
        changed.notify_all();
        return;
    }
    // Without TCP_NODELAY the kernel could hold back small writes and join the pieces that
    // splitWrites is meant to keep apart.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto c = std::make_unique<FakeConn>();
    c->fd = fd;
    c->info.id = nextId++;
    c->info.open = true;
    conns.emplace(c->info.id, std::move(c));
    changed.notify_all();
}

// Safe to repeat: fd becomes -1, so a second call can't close a descriptor number that has since
// been reused.
void CFakePlatform::Impl::CloseFd(FakeConn& c)
{
    if (c.fd >= 0)
        ::close(c.fd);
    c.fd = -1;
    c.info.open = false;
}

void CFakePlatform::Impl::FlushConn(FakeConn& c)
{
    std::unique_lock<std::mutex> g(lock);
    while (c.outPos < c.out.size()) {
        std::size_t n = c.out.size() - c.outPos;
        if (splitWrites > 0)
            n = std::min(n, splitWrites);
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE
        // that would end the process.
        const ssize_t r = ::send(c.fd, c.out.data() + c.outPos, n, MSG_NOSIGNAL);
        if (r < 0) {
            // outPos is unchanged, so the next round asks for POLLOUT again and resumes at the
            // same byte.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                return;
            c.closeRequested = true; // the peer is gone
            Wake();
            return;
        }
        // With splitWrites 4, a queue of 10 bytes leaves as 4, 4 and 2 over three rounds.
        c.outPos += static_cast<std::size_t>(r);
        // One piece per round when splitting, so pieces leave in separate segments.
        if (splitWrites > 0)
            break;
    }
    // The buffer is emptied only when fully sent; until then new data is appended behind outPos,
    // which stays valid.
    if (c.outPos >= c.out.size()) {
        c.out.clear();
        c.outPos = 0;
    }
}

void CFakePlatform::Impl::ReadConn(FakeConn& c)
{
    std::vector<std::uint8_t> buf(kReadChunk);
    const ssize_t r = ::recv(c.fd, buf.data(), buf.size(), 0);
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
    // Zero means the peer has closed its side, and other errors are treated alike; Loop closes the
    // descriptor at its next round.
    if (r <= 0) {
        std::lock_guard<std::mutex> g(lock);
        c.closeRequested = true;
        Wake();
        return;
    }
    buf.resize(static_cast<std::size_t>(r));
    // Until a marker pair is known, bytes collect in prelude, so a head split across two reads is
    // still found.
    if (!c.assembler) {
        c.prelude.insert(c.prelude.end(), buf.begin(), buf.end());
        const auto head = FindHead(c.prelude);
        if (!head) {
            if (c.prelude.size() > kPreludeMax)
                c.prelude.erase(c.prelude.begin(), c.prelude.end() - kPreludeKeep);
            return;
        }
        qvwire::RPReaderConfig cfg = qvwire::ConsolePlatformReader();
        cfg.markers = head->second;
        c.assembler = std::make_unique<qvwire::CRPFrameAssembler>(nullptr, cfg);
        {
            std::lock_guard<std::mutex> g(lock);
            c.info.markersKnown = true;
            c.info.markers = head->second;
        }
        // Drops what came before the head but keeps the head itself, as the assembler starts from
        // it.
        buf.assign(c.prelude.begin() + static_cast<std::ptrdiff_t>(head->first), c.prelude.end());
        std::vector<std::uint8_t>().swap(c.prelude);
    }
    c.assembler->Feed(buf.data(), buf.size());
    // One read can complete several frames, so take them until none is left.
    while (auto frame = c.assembler->TakePlainFrame())
        OnFrame(c, std::move(frame));
}

void CFakePlatform::Impl::OnFrame(FakeConn& c, std::unique_ptr<qvwire::CRPFrame> frame)
{
    FakeFrameRecord rec;
    rec.timeMs = WallMs();
    rec.conn = c.info.id;
    rec.lengthWord = frame->LengthWord();
    rec.header = frame->Header();
    rec.payload = frame->Body();
    FrameObserver obs;
    ZZHandler zz;
    Handler handler;
    bool silentNow;
    bool logon = false;
    {
        // Logging, the ZZ decision and the copies of the callbacks share one locked section. The
        // callbacks run after it, because they may send, which needs this same lock.
        std::lock_guard<std::mutex> g(lock);
        // A ZZ connection announces itself by its first frame.
        if (c.received++ == 0 &&
            (rec.header.command == kCmdZZCall || rec.header.command == kCmdZZKeepAlive))
            c.info.zz = true;
        rec.seq = ++seq;
        rec.markers = c.info.markers;
        rec.zz = c.info.zz;
        frames.push_back(rec);
        obs = observer;
        zz = zzHandler;
        silentNow = silent;
        auto it = handlers.find(rec.header.command);
        if (it != handlers.end())
            handler = it->second;
        // LastLogon() waits for logons already seen in the log to be read.
        logon = !rec.zz && !silentNow &&
                (rec.header.command == kCmdLogon || rec.header.command == kCmdLogonV2);
        // Raised in the same locked section that logs the frame, so whoever sees the logon in the
        // log also sees it as in flight. It is lowered once the handler or Answer is done.
        if (logon)
            ++logonsInFlight;
        changed.notify_all();
    }
    if (obs)
        obs(rec);
    // Returning early here leaves no count behind, since logon is false for ZZ connections.
    if (rec.zz) {
        if (zz && !silentNow)
            zz(rec.conn, *frame);
        return;
    }
    if (!silentNow && !(handler && handler(rec.conn, *frame)))
        Answer(rec.conn, *frame);
    if (logon) {
        std::lock_guard<std::mutex> g(lock);
        --logonsInFlight;
        changed.notify_all();
    }
}

// The caller must hold lock. Bytes are only queued; the wake-up makes the loop rebuild its poll
// set with POLLOUT for this connection.
bool CFakePlatform::Impl::QueueRawLocked(ConnId id, const std::uint8_t* bytes, std::size_t n)
{
    auto it = conns.find(id);
    if (it == conns.end() || it->second->closeRequested || it->second->fd < 0)
        return false;
    auto& out = it->second->out;
    out.insert(out.end(), bytes, bytes + n);
    Wake();
    return true;
}

bool CFakePlatform::Impl::QueueLocked(ConnId id, const qvwire::RPFrameHeader& header,
                                      const void* payload, std::size_t n)
{
    // Looked up before building because the frame needs this connection's markers, which stay at
    // the V1 default until a head has been received.
    auto it = conns.find(id);
    if (it == conns.end() || it->second->closeRequested || it->second->fd < 0)
        return false;
    const auto bytes = qvwire::BuildRPFrame(it->second->info.markers, header, payload,
                                            static_cast<std::ptrdiff_t>(n));
    return QueueRawLocked(id, bytes.data(), bytes.size());
}

} // namespace qvpeers
