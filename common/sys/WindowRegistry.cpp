/*
 * Each registration binds a Unix socket named after its window id, publishes a symlink from the
 * property name to it, and runs a thread that answers requests. Clients go the other way: a lookup
 * follows the link to an id, and Send connects to that id's socket, checks who owns it, writes one
 * fixed-size request and reads a one-byte answer. A lookup drops a name only when Send reports its
 * window dead. The serving thread reads members without a lock, so registration fills them before
 * starting it and unregistration joins it before changing them.
 */
#include "common/sys/WindowRegistry.h"

#include "common/sys/QueuedCall.h"
#include "common/sys/RuntimeDir.h"
#include "common/sys/SockError.h"

#include <QObject>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <vector>

namespace qvsys {

namespace fs = std::filesystem;

namespace {

// One request per connection, answered by one byte (1 done, 0 not done).
//   0 u32 magic | 4 u32 kind | 8 u32 window id | 12 u32 code | 16 u64 wParam | 24 i64 lParam
// all little-endian.
constexpr std::uint32_t kRegistryMagic = 0x52575651; // "QVWR"
constexpr std::size_t kRequestSize = 32;
// Bounds each send and receive. The serving thread handles one connection at a time, so a silent
// peer would otherwise block every later request.
constexpr int kIoTimeoutMs = 2000;

enum class Kind : std::uint32_t { Ping = 1, Post = 2, Front = 3 };
// Dead lets callers remove an entry; Unreachable proves nothing about the window, so its entry
// stays.
enum class Outcome { Done, Refused, Dead, Unreachable };

struct Request {
    Kind kind;
    WindowId id;
    std::uint32_t code;
    std::uint64_t wParam;
    std::int64_t lParam;
};

// Shifting instead of copying memory keeps the layout independent of the host's byte order: 0x1234
// in 2 bytes is stored as 34 12.
void PutLe(unsigned char* p, std::uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

std::uint64_t GetLe(const unsigned char* p, int bytes)
{
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    return v;
}

void Encode(const Request& r, unsigned char* out)
{
    PutLe(out, kRegistryMagic, 4);
    PutLe(out + 4, static_cast<std::uint32_t>(r.kind), 4);
    PutLe(out + 8, r.id, 4);
    PutLe(out + 12, r.code, 4);
    PutLe(out + 16, r.wParam, 8);
    // The sign survives the trip through unsigned: -1 travels as eight 0xff bytes and Decode casts
    // it back to -1.
    PutLe(out + 24, static_cast<std::uint64_t>(r.lParam), 8);
}

bool Decode(const unsigned char* in, Request* r)
{
    if (GetLe(in, 4) != kRegistryMagic)
        return false;
    const auto kind = static_cast<std::uint32_t>(GetLe(in + 4, 4));
    // Checked before the cast, so the switch in HandleConnection meets only the named kinds.
    if (kind < 1 || kind > 3)
        return false;
    r->kind = static_cast<Kind>(kind);
    r->id = static_cast<WindowId>(GetLe(in + 8, 4));
    r->code = static_cast<std::uint32_t>(GetLe(in + 12, 4));
    r->wParam = GetLe(in + 16, 8);
    r->lParam = static_cast<std::int64_t>(GetLe(in + 24, 8));
    return true;
}

std::string SocketName(WindowId id)
{
    return "wnd-" + std::to_string(id);
}

bool FillAddress(const fs::path& path, sockaddr_un* addr)
{
    std::memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    // An equal size is refused too, because the path needs a terminating zero, which the memset
    // above provides.
    if (path.native().size() >= sizeof addr->sun_path)
        return false;
    std::memcpy(addr->sun_path, path.c_str(), path.native().size());
    return true;
}

void SetIoTimeouts(int fd)
{
    timeval tv{kIoTimeoutMs / 1000, (kIoTimeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Uses the credentials the kernel recorded for the other end, not anything the peer sends. A pid
// of 0 accepts any process of that user.
bool PeerIs(int fd, uid_t uid, pid_t pid)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return false;
    return cred.uid == uid && (pid == 0 || cred.pid == pid);
}

// Removes a socket left by a dead listener, unless it was replaced since we looked.
void RemoveStaleSocket(const fs::path& path, ino_t seen)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_ino == seen)
        ::unlink(path.c_str());
}

// Gives Dead when the path is unusable or holds no socket, when connecting finds no listener, or
// when the connection is closed unanswered. Other failures, a timed-out answer included, give
// Unreachable, so a slow window is not taken for a gone one.
Outcome Send(const Request& req)
{
    const fs::path dir = RuntimeDir();
    if (dir.empty() || req.id == 0)
        return Outcome::Unreachable;
    const fs::path path = dir / SocketName(req.id);
    sockaddr_un addr;
    struct stat st {};
    if (!FillAddress(path, &addr) || ::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode))
        return Outcome::Dead;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Outcome::Unreachable;
    SetIoTimeouts(fd);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // Saved first, because close() may overwrite errno.
        const int err = errno;
        ::close(fd);
        if (err == ECONNREFUSED || err == ENOENT) {
            RemoveStaleSocket(path, st.st_ino);
            return Outcome::Dead;
        }
        return Outcome::Unreachable;
    }
    // The listener must be the process the id names, running as us.
    unsigned char buf[kRequestSize];
    Encode(req, buf);
    unsigned char reply = 0;
    Outcome out = Outcome::Unreachable;
    // The peer check comes first and short-circuits, so a request is not sent to a process other
    // than the one in the id.
    if (PeerIs(fd, ::getuid(), CWindowRegistry::WindowProcessId(req.id)) &&
        ::send(fd, buf, sizeof buf, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof buf)) {
        const ssize_t n = ::recv(fd, &reply, 1, 0);
        if (n == 1)
            out = reply == 1 ? Outcome::Done : Outcome::Refused;
        else if (n == 0)
            out = Outcome::Dead; // closed unanswered: the registration is going away
    }
    ::close(fd);
    return out;
}

// Shared by all registries of the process, so several windows with the same pid get different
// numbers.
std::atomic<std::uint32_t> g_nextSeq{0};

// The window id at the end of "wnd-<id>" or "tmp.prop-<id>", 0 when the name is not one.
WindowId IdAfter(const std::string& name, std::string_view prefix)
{
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
        return 0;
    // The number must run to the end of the name: "wnd-256001" gives 256001, while "wnd-12x" stops
    // at the x and gives 0.
    char* end = nullptr;
    const unsigned long id = std::strtoul(name.c_str() + prefix.size(), &end, 10);
    return *end == '\0' && id <= 0xffffffffUL ? static_cast<WindowId>(id) : 0;
}

bool OwnerEnded(WindowId id)
{
    const pid_t pid = CWindowRegistry::WindowProcessId(id);
    // Signal 0 only tests for existence. ESRCH alone proves the process ended; EPERM, for example,
    // means it exists under another user. Pid 0 is excluded because kill() would take it as our
    // own process group.
    return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Removes a link unless it was replaced since it read as target.
void RemoveLinkIfStill(const fs::path& path, const fs::path& target)
{
    std::error_code ec;
    if (fs::read_symlink(path, ec) == target && !ec)
        ::unlink(path.c_str());
}

} // namespace

std::string MainWndPropName(const fs::path& programFolder, std::string_view tag)
{
    std::string folder = programFolder.native();
    // "/opt/qv/" and "/opt/qv" must give the same name, or two programs would miss each other. The
    // size test keeps the root "/" itself.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    for (char& c : folder) {
        if (c == '\\' || c == ':' || c == '/')
            c = '_';
        else if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return folder + "_" + std::string(tag);
}

CWindowRegistry::CWindowRegistry() = default;

CWindowRegistry::~CWindowRegistry()
{
    Unregister();
}

bool CWindowRegistry::Register(const std::string& propName, const CMsgTarget& target, FrontHandler onFront)
{
    // One object holds one registration; the old entry goes even if the new one then fails.
    Unregister();
    const fs::path dir = RuntimeDir();
    const pid_t pid = ::getpid();
    // The id has 24 bits for the pid, above the 8 for the number.
    if (dir.empty() || pid <= 0 || pid >= (1 << 24))
        return false;

    // Nonblocking, so a connection that vanishes between poll and accept cannot hang the serving
    // thread.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    WindowId id = 0;
    fs::path sockPath;
    for (int attempt = 0; attempt < 256 && id == 0; ++attempt) {
        // Runs 1 to 255 and wraps, skipping 0. Pid 1000 with number 1 gives 1000 * 256 + 1 =
        // 256001, hence the socket "wnd-256001".
        const std::uint32_t seq = g_nextSeq.fetch_add(1) % 255 + 1;
        const WindowId candidate = (static_cast<WindowId>(pid) << 8) | seq;
        sockPath = dir / SocketName(candidate);
        sockaddr_un addr;
        if (!FillAddress(sockPath, &addr))
            break;
        // Binding fails while the socket file exists, even with no listener. On a refused
        // connection Send unlinks that file, which is what lets the second bind succeed.
        int rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        // A socket left by an earlier process with our pid is stale; a live one is ours.
        if (rc != 0 && errno == EADDRINUSE && Send({Kind::Ping, candidate, 0, 0, 0}) == Outcome::Dead)
            rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        if (rc == 0)
            id = candidate;
        else if (errno != EADDRINUSE)
            break;
    }
    // Listening starts before the name is published, so whoever follows the link can already
    // connect.
    if (id == 0 || ::listen(fd, 16) != 0) {
        if (id != 0)
            ::unlink(sockPath.c_str());
        ::close(fd);
        return false;
    }
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        ::unlink(sockPath.c_str());
        ::close(fd);
        return false;
    }

    // The name is a link to the socket, replaced in one step so a finder never sees a gap.
    const fs::path propPath = dir / RuntimeFileName("prop.", propName);
    // The id keeps this name apart from other live windows' and lets RemoveEntriesOfEndedProcesses
    // tell whose leftover it is.
    const fs::path tmpPath = dir / ("tmp.prop-" + std::to_string(id));
    ::unlink(tmpPath.c_str());
    const std::string linkTarget = SocketName(id);
    // The link target is relative to the runtime folder. The rename also replaces another window's
    // link, which is how a later registration takes the name over.
    if (::symlink(linkTarget.c_str(), tmpPath.c_str()) != 0 || ::rename(tmpPath.c_str(), propPath.c_str()) != 0) {
        ::unlink(tmpPath.c_str());
        ::unlink(sockPath.c_str());
        ::close(wake);
        ::close(fd);
        return false;
    }

    m_id = id;
    m_target = target.TargetId();
    m_onFront = std::move(onFront);
    // Created here so that it belongs to the calling thread, where the front handler must run.
    m_frontContext = new QObject;
    m_socketPath = sockPath;
    m_propPath = propPath;
    m_propLinkTarget = linkTarget;
    m_listenFd = fd;
    m_wakeFd = wake;
    // Started only after the members it reads are set.
    m_thread = std::thread([this] { Serve(); });
    // Captures copies rather than this, so the step does not depend on the object when it runs.
    m_exitStep = AddExitStep([propPath, linkTarget, sockPath] {
        RemoveLinkIfStill(propPath, linkTarget);
        ::unlink(sockPath.c_str());
    });
    return true;
}

void CWindowRegistry::Unregister()
{
    if (m_id == 0)
        return;
    RemoveExitStep(m_exitStep);
    m_exitStep = 0;
    const std::uint64_t one = 1;
    if (::write(m_wakeFd, &one, sizeof one) < 0) {
        // An eventfd only refuses a write when its counter is full, which still wakes it.
    }
    // Must precede the closes below: the thread still polls these descriptors, and a closed number
    // could be reused for something else.
    m_thread.join();
    // Compared with our own target, so a window that took the name over keeps its link.
    RemoveLinkIfStill(m_propPath, m_propLinkTarget);
    ::unlink(m_socketPath.c_str());
    ::close(m_listenFd);
    ::close(m_wakeFd);
    delete m_frontContext; // drops front requests still queued for it
    m_frontContext = nullptr;
    m_onFront = nullptr;
    m_listenFd = m_wakeFd = -1;
    m_id = 0;
    m_target = 0;
}

void CWindowRegistry::Serve()
{
    pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Tested before the listener, so stopping wins over waiting connections. The event is not
        // read, since the thread ends here.
        if (fds[1].revents)
            return;
        if (fds[0].revents & POLLIN) {
            const int conn = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (conn >= 0) {
                HandleConnection(conn);
                ::close(conn);
            } else if (IsResourceShortage(errno)) {
                // Out of descriptors: the pending connection stays readable, so pause
                // rather than spin until some are free again.
                ::poll(nullptr, 0, kShortagePauseMs);
            }
        }
    }
}

void CWindowRegistry::HandleConnection(int fd)
{
    // Only processes of our own user may reach our windows.
    if (!PeerIs(fd, ::getuid(), 0))
        return;
    SetIoTimeouts(fd);
    unsigned char buf[kRequestSize];
    std::size_t got = 0;
    // A stream may deliver the request in pieces. End of stream, an error or a timeout before all
    // 32 bytes drops it unanswered.
    while (got < sizeof buf) {
        const ssize_t n = ::recv(fd, buf + got, sizeof buf - got, 0);
        if (n <= 0)
            return;
        got += static_cast<std::size_t>(n);
    }
    Request req{};
    if (!Decode(buf, &req) || req.id != m_id)
        return; // malformed or meant for an earlier window: closed unanswered
    unsigned char reply = 0;
    switch (req.kind) {
    case Kind::Ping:
        reply = 1;
        break;
    case Kind::Post:
        // The answer tells whether the message was posted, not whether it was handled.
        reply = PostMsg(m_target, req.code, static_cast<WPARAM>(req.wParam), static_cast<LPARAM>(req.lParam));
        break;
    case Kind::Front:
        // Without a handler the reply stays 0, which the caller sees as Refused.
        if (m_onFront)
            reply = QueueCall(m_frontContext, m_onFront);
        break;
    }
    ::send(fd, &reply, 1, MSG_NOSIGNAL);
}

WindowId CWindowRegistry::FindWindow(const std::string& propName)
{
    const fs::path dir = RuntimeDir();
    if (dir.empty())
        return 0;
    const fs::path propPath = dir / RuntimeFileName("prop.", propName);
    std::error_code ec;
    const std::string link = fs::read_symlink(propPath, ec).native();
    const WindowId id = ec ? 0 : IdAfter(link, "wnd-");
    if (id == 0)
        return 0;
    const Outcome out = Send({Kind::Ping, id, 0, 0, 0});
    if (out == Outcome::Done)
        return id;
    // Unreachable leaves the name in place, as the window may only be busy. The link is removed
    // only if it still reads as it did above.
    if (out == Outcome::Dead)
        RemoveLinkIfStill(propPath, link);
    return 0;
}

void CWindowRegistry::RemoveEntriesOfEndedProcesses()
{
    const fs::path dir = RuntimeDir();
    if (dir.empty())
        return;
    std::error_code ec;
    // Names are collected first and judged after the scan, when the sockets of ended processes are
    // already gone.
    std::vector<fs::path> props;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        const std::string name = path.filename().native();
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0)
            continue;
        if (const WindowId id = IdAfter(name, "wnd-"); id && S_ISSOCK(st.st_mode) && OwnerEnded(id))
            RemoveStaleSocket(path, st.st_ino);
        else if (const WindowId tmp = IdAfter(name, "tmp.prop-"); tmp && S_ISLNK(st.st_mode) && OwnerEnded(tmp))
            ::unlink(path.c_str()); // only its maker, now gone, would have renamed it
        else if (name.rfind("prop.", 0) == 0 && S_ISLNK(st.st_mode))
            props.push_back(path);
    }
    // After the sockets: a name whose socket is gone names no window.
    for (const fs::path& prop : props) {
        const fs::path target = fs::read_symlink(prop, ec);
        struct stat st {};
        // The target is relative, so it is joined to the folder. Only ENOENT counts as a missing
        // socket; other errors leave the name alone.
        if (!ec && IdAfter(target.native(), "wnd-") && ::lstat((dir / target).c_str(), &st) != 0 && errno == ENOENT)
            RemoveLinkIfStill(prop, target);
    }
}

bool CWindowRegistry::IsWindow(WindowId id)
{
    // Id 0 is false without any connection, and so is a window that does not answer in time.
    return Send({Kind::Ping, id, 0, 0, 0}) == Outcome::Done;
}

bool CWindowRegistry::PostToWindow(WindowId id, std::uint32_t code, WPARAM wParam, LPARAM lParam)
{
    // False does not prove the message was not posted, because the answer may have timed out after
    // the request was sent.
    return Send({Kind::Post, id, code, static_cast<std::uint64_t>(wParam), static_cast<std::int64_t>(lParam)}) ==
           Outcome::Done;
}

bool CWindowRegistry::BringToFront(WindowId id)
{
    return Send({Kind::Front, id, 0, 0, 0}) == Outcome::Done;
}

} // namespace qvsys
