// The virtual serial port layer on pseudo-terminals (see VirtualSerial.h).
//
// Locks: m_lock guards the port tables; a port's own lock guards its two queues; the
// callback lock is held by the layer thread around every callback, so a detach that takes
// it knows no callback of that port runs any more. Order: callback lock, then m_lock, then
// a port's lock; the API never holds m_lock while it waits for the callback lock.
#include "common/sys/VirtualSerial.h"

#include "common/sys/PlainName.h"
#include "common/sys/RuntimeDir.h"
#include "common/text/Gbk.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/uio.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace qvsys {

namespace {

// What the program wrote may wait up to this much before the layer stops reading; what the
// channel writes may wait up to this much before a write fails.
constexpr std::size_t kInHighWater = 1 << 20;
constexpr std::size_t kOutLimit = 4 << 20;
// A pty hands over at most one line-discipline buffer (4 KiB) per read; packet mode puts
// one status byte first. Each read is one event 4, so a chunk never outgrows that buffer:
// the channel sends every chunk as one frame, and frames above 8 KiB go out in paced
// pieces.
constexpr std::size_t kReadBuffer = 4096 + 1;
constexpr int kReadsPerWake = 16;

thread_local std::uint32_t t_serialLastError = 0;
thread_local std::string t_lastDetail;

int Fail(std::uint32_t code, std::string detail = {})
{
    t_serialLastError = code;
    t_lastDetail = std::move(detail);
    return 0;
}

int Succeed(int result = 1)
{
    t_serialLastError = VSPC_ERROR_NONE;
    t_lastDetail.clear();
    return result;
}

std::string SystemDetail(const char* what, const fs::path& path, int error)
{
    return std::string(what) + " " + qvtext::Utf8ToGbkLossy(path.string()) + ": " + std::strerror(error);
}

unsigned BaudOf(speed_t speed)
{
    static const std::pair<speed_t, unsigned> kRates[] = {
        {B50, 50}, {B75, 75}, {B110, 110}, {B134, 134}, {B150, 150}, {B200, 200}, {B300, 300},
        {B600, 600}, {B1200, 1200}, {B1800, 1800}, {B2400, 2400}, {B4800, 4800}, {B9600, 9600},
        {B19200, 19200}, {B38400, 38400}, {B57600, 57600}, {B115200, 115200}, {B230400, 230400},
        {B460800, 460800}, {B500000, 500000}, {B576000, 576000}, {B921600, 921600},
        {B1000000, 1000000}, {B1152000, 1152000}, {B1500000, 1500000}, {B2000000, 2000000},
    };
    for (const auto& [code, rate] : kRates)
        if (code == speed)
            return rate;
    return 0;
}

// Writes what the pty takes now: the count, or -1 on an error other than a full pty.
ssize_t WriteNow(int fd, const std::uint8_t* data, std::size_t length)
{
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::write(fd, data + done, length - done);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else if (n < 0 && errno != EAGAIN)
            return -1;
        else
            break;
    }
    return static_cast<ssize_t>(done);
}

// Moves the read position of a byte queue on. The bytes before it go once they are the
// larger part, so a queue that never runs empty under a steady stream does not keep
// everything that ever passed through it.
void Consume(std::vector<std::uint8_t>& queue, std::size_t& pos, std::size_t n)
{
    pos += n;
    if (pos == queue.size()) {
        queue.clear();
        pos = 0;
    } else if (pos >= 65536 && pos >= queue.size() / 2) {
        queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(pos));
        pos = 0;
    }
}

// Bytes for the program that the pty could not take yet, kept in the pieces they came in:
// a piece is never moved again, and the waiting pieces go out together in one writev.
class COutQueue {
public:
    std::size_t Size() const { return m_bytes; }
    void Push(const std::uint8_t* data, std::size_t n)
    {
        m_pieces.emplace_back(data, data + n);
        m_bytes += n;
    }
    // Writes what the pty takes now; false when the pty failed, and everything is dropped.
    bool Flush(int fd)
    {
        while (m_bytes > 0) {
            iovec iov[64];
            int count = 0;
            std::size_t skip = m_head;
            for (auto it = m_pieces.begin(); it != m_pieces.end() && count < 64; ++it, ++count) {
                iov[count].iov_base = it->data() + skip;
                iov[count].iov_len = it->size() - skip;
                skip = 0;
            }
            const ssize_t n = ::writev(fd, iov, count);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno != EAGAIN) {
                m_pieces.clear();
                m_head = m_bytes = 0;
                return false;
            }
            if (n <= 0)
                return true;  // full: the next POLLOUT goes on
            Drop(static_cast<std::size_t>(n));
        }
        return true;
    }

private:
    void Drop(std::size_t n)
    {
        m_bytes -= n;
        n += m_head;
        while (!m_pieces.empty() && n >= m_pieces.front().size()) {
            n -= m_pieces.front().size();
            m_pieces.pop_front();
        }
        m_head = n;
    }

    std::deque<std::vector<std::uint8_t>> m_pieces;
    std::size_t m_head = 0;  // bytes of the first piece already written
    std::size_t m_bytes = 0;
};

struct TPort {
    ~TPort()
    {
        if (master >= 0)
            ::close(master);
    }

    std::string name;
    fs::path link;
    std::string slave;
    int master = -1;
    int watch = -1;
    int handle = 0;
    FtVspcEventProc proc = nullptr;
    void* context = nullptr;
    bool hungUp = true;          // no program holds the slave (layer thread)
    unsigned baud = 0;           // last seen line settings (layer thread)
    bool twoStopBits = false;

    std::mutex qlock;
    std::vector<std::uint8_t> in;
    std::size_t inPos = 0;
    COutQueue out;
    bool throttled = false;      // reading paused at the high-water mark
    bool held = false;           // reading paused by the owner (FtVspcHoldInput)
};

using PortPtr = std::shared_ptr<TPort>;

// The process that has the slave open, for the open event's record (best effort).
void FindOpener(const std::string& slave, TVspcAppInfo& info)
{
    std::error_code ec;
    for (fs::directory_iterator proc("/proc", ec), end; !ec && proc != end; proc.increment(ec)) {
        const std::string pid = proc->path().filename().string();
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos ||
            std::atoi(pid.c_str()) == ::getpid())
            continue;
        std::error_code fdEc;
        for (fs::directory_iterator fd(proc->path() / "fd", fdEc), fdEnd; !fdEc && fd != fdEnd; fd.increment(fdEc)) {
            std::error_code linkEc;
            if (fs::read_symlink(fd->path(), linkEc).string() != slave)
                continue;
            info.dwPid = static_cast<std::uint32_t>(std::atoi(pid.c_str()));
            const std::string exe = fs::read_symlink(proc->path() / "exe", linkEc).string();
            std::snprintf(info.szPath, sizeof(info.szPath), "%s", qvtext::Utf8ToGbkLossy(exe).c_str());
            return;
        }
    }
}

class CVspcLayer {
public:
    static CVspcLayer& Instance()
    {
        static CVspcLayer layer;
        return layer;
    }

    int Init(FtVspcEventProc proc, void* context);
    void Close();
    bool Ready()
    {
        std::lock_guard lock(m_lock);
        return m_ready;
    }
    int Create(const char* name);
    int Attach(const char* name, FtVspcEventProc proc, void* context);
    int Detach(int handle);
    int Remove(const char* name);
    int InQueue(int handle, std::uint32_t* count);
    int Read(int handle, void* buffer, std::uint32_t count, std::uint32_t* read);
    int Write(int handle, const void* data, std::uint32_t length);
    int OutQueue(int handle, std::uint32_t* count)
    {
        const PortPtr port = Find(handle);
        if (!port || !count)
            return Fail(VSPC_ERROR_BAD_HANDLE);
        std::lock_guard lock(port->qlock);
        *count = static_cast<std::uint32_t>(port->out.Size());
        return Succeed();
    }
    int HoldInput(int handle, bool hold)
    {
        const PortPtr port = Find(handle);
        if (!port)
            return Fail(VSPC_ERROR_BAD_HANDLE);
        {
            std::lock_guard lock(port->qlock);
            port->held = hold;
        }
        Wake();
        return Succeed();
    }
    int CheckHandle(int handle)
    {
        return Find(handle) ? Succeed() : Fail(VSPC_ERROR_BAD_HANDLE);
    }

    void SetFolder(const fs::path& folder)
    {
        std::lock_guard lock(m_lock);
        m_folder = folder;
    }
    fs::path Folder()
    {
        std::lock_guard lock(m_lock);
        return FolderLocked();
    }
    void SetDevice(const fs::path& device)
    {
        std::lock_guard lock(m_lock);
        m_device = device;
    }

private:
    ~CVspcLayer() { Close(); }

    fs::path FolderLocked() const
    {
        if (!m_folder.empty())
            return m_folder;
        if (const char* dir = std::getenv("QV_VSPC_DIR"); dir && *dir)
            return dir;
        return RuntimeDir() / "ports";
    }
    PortPtr Find(int handle)
    {
        std::lock_guard lock(m_lock);
        const auto it = m_handles.find(handle);
        return it == m_handles.end() ? nullptr : it->second;
    }
    void Wake()
    {
        if (m_wake >= 0) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = ::write(m_wake, &one, sizeof(one));
        }
    }
    void RemoveLocked(const PortPtr& port);
    int RemoveNow(const char* name);

    // Layer thread.
    void Loop();
    void ReadWatches();
    void ReadMaster(const PortPtr& port, std::vector<std::uint8_t>& buffer);
    void CheckLineSettings(const PortPtr& port);
    void FlushOut(const PortPtr& port);
    void MarkHungUp(const PortPtr& port);
    void Dispatch(const PortPtr& port, std::uint32_t event, std::uintptr_t param);

    std::mutex m_lock;
    bool m_ready = false;
    fs::path m_folder;
    fs::path m_device = "/dev/ptmx";
    FtVspcEventProc m_defaultProc = nullptr;
    void* m_defaultContext = nullptr;
    std::map<std::string, PortPtr> m_ports;
    std::map<int, PortPtr> m_handles;
    int m_nextHandle = 1;

    std::mutex m_callbackLock;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    int m_wake = -1;
    int m_inotify = -1;
};

int CVspcLayer::Init(FtVspcEventProc proc, void* context)
{
    std::lock_guard lock(m_lock);
    if (m_ready)
        return Succeed();
    const int probe = ::open(m_device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (probe < 0)
        return Fail(VSPC_ERROR_NOT_READY, SystemDetail("open", m_device, errno));
    ::close(probe);
    m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_wake < 0 || m_inotify < 0) {
        const int error = errno;
        if (m_wake >= 0)
            ::close(m_wake);
        if (m_inotify >= 0)
            ::close(m_inotify);
        m_wake = m_inotify = -1;
        return Fail(VSPC_ERROR_NOT_READY, std::strerror(error));
    }
    m_defaultProc = proc;
    m_defaultContext = context;
    m_stop = false;
    m_thread = std::thread([this] { Loop(); });
    m_ready = true;
    return Succeed();
}

void CVspcLayer::Close()
{
    {
        std::lock_guard lock(m_lock);
        if (!m_ready)
            return;
        m_ready = false;
        m_handles.clear();
        for (auto& [name, port] : m_ports) {
            port->handle = 0;
            RemoveLocked(port);
        }
        m_ports.clear();
        m_stop = true;
    }
    Wake();
    if (m_thread.joinable())
        m_thread.join();
    ::close(m_wake);
    ::close(m_inotify);
    m_wake = m_inotify = -1;
}

int CVspcLayer::Create(const char* name)
{
    std::lock_guard lock(m_lock);
    if (!m_ready)
        return Fail(VSPC_ERROR_NOT_READY);
    const fs::path folder = FolderLocked();
    const std::string text = name ? name : "";
    const std::optional<fs::path> link = JoinPlainGbkName(folder, text);
    if (!link)
        return Fail(VSPC_ERROR_BAD_NAME, text);
    if (m_ports.count(text))
        return Fail(VSPC_ERROR_EXISTS, text);
    std::error_code ec;
    fs::create_directories(folder, ec);
    const fs::file_status status = fs::symlink_status(*link, ec);
    if (fs::exists(status)) {
        if (!fs::is_symlink(status))
            return Fail(VSPC_ERROR_PATH_TAKEN, qvtext::Utf8ToGbkLossy(link->string()));
        fs::remove(*link, ec);  // left behind by a program that ended without removing it
    }

    auto port = std::make_shared<TPort>();
    port->name = text;
    port->link = *link;
    port->master = ::open(m_device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    char slave[128] = {};
    if (port->master < 0 || ::grantpt(port->master) != 0 || ::unlockpt(port->master) != 0 ||
        ::ptsname_r(port->master, slave, sizeof(slave)) != 0)
        return Fail(VSPC_ERROR_SYSTEM, SystemDetail("open", m_device, errno));
    port->slave = slave;

    termios tio{};
    ::tcgetattr(port->master, &tio);
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_lflag |= EXTPROC;  // the program's termios changes are reported in packet mode
    ::cfsetspeed(&tio, B9600);
    ::tcsetattr(port->master, TCSANOW, &tio);
    // One open and close of the slave puts the pty in the hung-up state that tells "nobody
    // holds the port" from then on.
    const int once = ::open(slave, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (once >= 0)
        ::close(once);
    const int one = 1;
    if (::ioctl(port->master, TIOCPKT, &one) != 0)
        return Fail(VSPC_ERROR_SYSTEM, std::string("packet mode: ") + std::strerror(errno));
    if (::symlink(slave, link->c_str()) != 0)
        return Fail(VSPC_ERROR_SYSTEM, SystemDetail("link", *link, errno));
    port->watch = ::inotify_add_watch(m_inotify, slave, IN_OPEN);
    m_ports.emplace(text, std::move(port));
    return Succeed();
}

int CVspcLayer::Attach(const char* name, FtVspcEventProc proc, void* context)
{
    int handle = 0;
    {
        std::lock_guard lock(m_lock);
        if (!m_ready)
            return Fail(VSPC_ERROR_NOT_READY);
        const auto it = m_ports.find(name ? name : "");
        if (it == m_ports.end())
            return Fail(VSPC_ERROR_NO_PORT, name ? name : "");
        const PortPtr& port = it->second;
        if (port->handle != 0)
            return Fail(VSPC_ERROR_ATTACHED, port->name);
        termios tio{};
        ::tcgetattr(port->master, &tio);
        port->baud = BaudOf(::cfgetospeed(&tio));
        port->twoStopBits = (tio.c_cflag & CSTOPB) != 0;
        pollfd p{port->master, POLLIN, 0};
        port->hungUp = ::poll(&p, 1, 0) > 0 && (p.revents & POLLHUP) && !(p.revents & POLLIN);
        port->proc = proc ? proc : m_defaultProc;
        port->context = proc ? context : m_defaultContext;
        handle = port->handle = m_nextHandle++;
        if (m_nextHandle <= 0)
            m_nextHandle = 1;
        m_handles.emplace(handle, port);
    }
    Wake();
    return Succeed(handle);
}

int CVspcLayer::Detach(int handle)
{
    {
        std::lock_guard lock(m_lock);
        const auto it = m_handles.find(handle);
        if (it == m_handles.end())
            return Fail(VSPC_ERROR_BAD_HANDLE);
        it->second->handle = 0;
        it->second->proc = nullptr;
        m_handles.erase(it);
    }
    // A callback already running finishes before we return (unless we are that callback).
    if (m_thread.get_id() != std::this_thread::get_id()) {
        std::lock_guard wait(m_callbackLock);
    }
    Wake();
    return Succeed();
}

void CVspcLayer::RemoveLocked(const PortPtr& port)
{
    std::error_code ec;
    if (fs::read_symlink(port->link, ec).string() == port->slave)
        fs::remove(port->link, ec);
    if (port->watch >= 0)
        ::inotify_rm_watch(m_inotify, port->watch);
    port->watch = -1;
}

int CVspcLayer::Remove(const char* name)
{
    const int result = RemoveNow(name);
    if (result)
        Wake();  // the layer thread lets go of the pty
    return result;
}

int CVspcLayer::RemoveNow(const char* name)
{
    std::lock_guard lock(m_lock);
    if (!m_ready)
        return Fail(VSPC_ERROR_NOT_READY);
    const auto it = m_ports.find(name ? name : "");
    if (it == m_ports.end())
        return Fail(VSPC_ERROR_NO_PORT, name ? name : "");
    const PortPtr port = it->second;
    if (port->handle != 0)
        return Fail(VSPC_ERROR_ATTACHED, port->name);
    pollfd p{port->master, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLHUP))
        return Fail(VSPC_ERROR_IN_USE, port->name);
    RemoveLocked(port);
    m_ports.erase(it);
    return Succeed();
}

int CVspcLayer::InQueue(int handle, std::uint32_t* count)
{
    const PortPtr port = Find(handle);
    if (!port || !count)
        return Fail(VSPC_ERROR_BAD_HANDLE);
    std::lock_guard lock(port->qlock);
    *count = static_cast<std::uint32_t>(port->in.size() - port->inPos);
    return Succeed();
}

int CVspcLayer::Read(int handle, void* buffer, std::uint32_t count, std::uint32_t* read)
{
    const PortPtr port = Find(handle);
    if (!port || (!buffer && count))
        return Fail(VSPC_ERROR_BAD_HANDLE);
    bool resume = false;
    {
        std::lock_guard lock(port->qlock);
        const std::size_t n = std::min<std::size_t>(count, port->in.size() - port->inPos);
        if (n)
            std::memcpy(buffer, port->in.data() + port->inPos, n);
        Consume(port->in, port->inPos, n);
        if (read)
            *read = static_cast<std::uint32_t>(n);
        if (port->throttled && port->in.size() - port->inPos < kInHighWater) {
            port->throttled = false;
            resume = true;
        }
    }
    if (resume)
        Wake();
    return Succeed();
}

int CVspcLayer::Write(int handle, const void* data, std::uint32_t length)
{
    const PortPtr port = Find(handle);
    if (!port || (!data && length))
        return Fail(VSPC_ERROR_BAD_HANDLE);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    bool queued = false;
    {
        std::lock_guard lock(port->qlock);
        const std::size_t waiting = port->out.Size();
        if (waiting + length > kOutLimit)
            return Fail(VSPC_ERROR_OUTPUT_FULL, port->name);
        std::size_t done = 0;
        if (waiting == 0) {
            const ssize_t n = WriteNow(port->master, bytes, length);
            if (n < 0)
                return Fail(VSPC_ERROR_SYSTEM, std::string("write: ") + std::strerror(errno));
            done = static_cast<std::size_t>(n);
        }
        if (done < length) {
            port->out.Push(bytes + done, length - done);
            queued = waiting == 0;
        }
    }
    if (queued)
        Wake();
    return Succeed();
}

// --- layer thread ------------------------------------------------------------------------

void CVspcLayer::Dispatch(const PortPtr& port, std::uint32_t event, std::uintptr_t param)
{
    std::lock_guard callback(m_callbackLock);
    FtVspcEventProc proc = nullptr;
    void* context = nullptr;
    {
        std::lock_guard lock(m_lock);
        if (port->handle == 0)
            return;
        proc = port->proc;
        context = port->context;
    }
    if (proc)
        proc(event, param, context);
}

void CVspcLayer::MarkHungUp(const PortPtr& port)
{
    if (port->hungUp)
        return;
    port->hungUp = true;
    Dispatch(port, VSPC_EVENT_PORT_CLOSED, 0);
}

void CVspcLayer::CheckLineSettings(const PortPtr& port)
{
    termios tio{};
    if (::tcgetattr(port->master, &tio) != 0)
        return;
    const unsigned baud = BaudOf(::cfgetospeed(&tio));
    const bool twoStopBits = (tio.c_cflag & CSTOPB) != 0;
    if (baud != port->baud) {
        port->baud = baud;
        Dispatch(port, VSPC_EVENT_BAUD, baud);
    }
    if (twoStopBits != port->twoStopBits) {
        port->twoStopBits = twoStopBits;
        Dispatch(port, VSPC_EVENT_STOPBITS, twoStopBits ? 2 : 0);
    }
}

void CVspcLayer::ReadMaster(const PortPtr& port, std::vector<std::uint8_t>& buffer)
{
    for (int i = 0; i < kReadsPerWake; ++i) {
        {
            std::lock_guard lock(port->qlock);
            if (port->in.size() - port->inPos >= kInHighWater) {
                port->throttled = true;
                break;
            }
        }
        const ssize_t n = ::read(port->master, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n < 0 && errno == EIO)
                MarkHungUp(port);
            break;
        }
        const std::uint8_t status = buffer[0];
        if (status == TIOCPKT_DATA) {
            if (n > 1) {
                {
                    std::lock_guard lock(port->qlock);
                    port->in.insert(port->in.end(), buffer.begin() + 1, buffer.begin() + n);
                }
                Dispatch(port, VSPC_EVENT_DATA_WRITTEN, static_cast<std::uintptr_t>(n - 1));
            }
            continue;
        }
        if (status & TIOCPKT_IOCTL)
            CheckLineSettings(port);
        std::uint32_t purge = 0;
        if (status & TIOCPKT_FLUSHREAD)
            purge |= VSPC_PURGE_RXCLEAR;
        if (status & TIOCPKT_FLUSHWRITE)
            purge |= VSPC_PURGE_TXCLEAR;
        if (purge)
            Dispatch(port, VSPC_EVENT_PURGE, purge);
    }
}

void CVspcLayer::FlushOut(const PortPtr& port)
{
    std::lock_guard lock(port->qlock);
    // A failing pty takes nothing any more: the bytes are dropped.
    port->out.Flush(port->master);
}

void CVspcLayer::ReadWatches()
{
    alignas(inotify_event) char events[4096];
    for (;;) {
        const ssize_t n = ::read(m_inotify, events, sizeof(events));
        if (n <= 0)
            return;
        for (char* p = events; p < events + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(p);
            p += sizeof(inotify_event) + event->len;
            PortPtr port;
            {
                std::lock_guard lock(m_lock);
                for (const auto& [handle, candidate] : m_handles)
                    if (candidate->watch == event->wd)
                        port = candidate;
            }
            if (!port || !(event->mask & IN_OPEN))
                continue;
            port->hungUp = false;
            TVspcAppInfo info;
            FindOpener(port->slave, info);
            Dispatch(port, VSPC_EVENT_PORT_OPENED, 0);
            Dispatch(port, VSPC_EVENT_APP_OPENED, reinterpret_cast<std::uintptr_t>(&info));
        }
    }
}

void CVspcLayer::Loop()
{
    std::vector<std::uint8_t> buffer(kReadBuffer);
    std::vector<pollfd> fds;
    std::vector<PortPtr> ports;
    while (!m_stop) {
        fds.assign({{m_wake, POLLIN, 0}, {m_inotify, POLLIN, 0}});
        ports.clear();
        {
            std::lock_guard lock(m_lock);
            for (const auto& [handle, port] : m_handles) {
                short events = 0;
                {
                    std::lock_guard qlock(port->qlock);
                    // A hung-up pty polls as readable for ever: it waits for the next open.
                    if (!port->throttled && !port->held && !port->hungUp)
                        events |= POLLIN;
                    if (port->out.Size() > 0)
                        events |= POLLOUT;
                }
                if (events) {
                    fds.push_back({port->master, events, 0});
                    ports.push_back(port);
                }
            }
        }
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
            break;
        if (fds[0].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = ::read(m_wake, &count, sizeof(count));
        }
        if (fds[1].revents & POLLIN)
            ReadWatches();
        for (std::size_t i = 0; i < ports.size(); ++i) {
            const short revents = fds[i + 2].revents;
            if (revents & POLLOUT)
                FlushOut(ports[i]);
            if (revents & (POLLIN | POLLPRI))
                ReadMaster(ports[i], buffer);
            else if (revents & POLLHUP)
                MarkHungUp(ports[i]);
        }
    }
}

} // namespace

int FtVspcApiInitA(FtVspcEventProc proc, void* context) { return CVspcLayer::Instance().Init(proc, context); }
void FtVspcApiClose() { CVspcLayer::Instance().Close(); }
bool FtVspcIsReady() { return CVspcLayer::Instance().Ready(); }
void FtVspcSetPortFolder(const fs::path& folder) { CVspcLayer::Instance().SetFolder(folder); }
fs::path FtVspcPortFolder() { return CVspcLayer::Instance().Folder(); }
void FtVspcSetMasterDevice(const fs::path& device) { CVspcLayer::Instance().SetDevice(device); }

fs::path FtVspcPortPath(const char* name)
{
    return JoinPlainGbkName(FtVspcPortFolder(), name ? name : "").value_or(fs::path());
}

int FtVspcCreatePortA(const char* name) { return CVspcLayer::Instance().Create(name); }
int FtVspcGetOutQueueBytes(int handle, std::uint32_t* count) { return CVspcLayer::Instance().OutQueue(handle, count); }
int FtVspcHoldInput(int handle, int hold) { return CVspcLayer::Instance().HoldInput(handle, hold != 0); }
int FtVspcAttachA(const char* name, FtVspcEventProc proc, void* context)
{
    return CVspcLayer::Instance().Attach(name, proc, context);
}
int FtVspcSetCts(int handle, int) { return CVspcLayer::Instance().CheckHandle(handle); }
int FtVspcSetDcd(int handle, int) { return CVspcLayer::Instance().CheckHandle(handle); }
int FtVspcSetDsr(int handle, int) { return CVspcLayer::Instance().CheckHandle(handle); }
int FtVspcSetRing(int handle, int) { return CVspcLayer::Instance().CheckHandle(handle); }
int FtVspcSetBreak(int handle, int) { return CVspcLayer::Instance().CheckHandle(handle); }
int FtVspcSetParity(int handle, int) { return CVspcLayer::Instance().CheckHandle(handle); }
int FtVspcSetOverrun(int handle, int) { return CVspcLayer::Instance().CheckHandle(handle); }
int FtVspcSetFraming(int handle, int) { return CVspcLayer::Instance().CheckHandle(handle); }
int FtVspcGetInQueueBytes(int handle, std::uint32_t* count) { return CVspcLayer::Instance().InQueue(handle, count); }
int FtVspcRead(int handle, void* buffer, std::uint32_t count, std::uint32_t* read)
{
    return CVspcLayer::Instance().Read(handle, buffer, count, read);
}
int FtVspcWrite(int handle, const void* data, std::uint32_t length)
{
    return CVspcLayer::Instance().Write(handle, data, length);
}
int FtVspcDetach(int handle) { return CVspcLayer::Instance().Detach(handle); }
int FtVspcRemovePortA(const char* name) { return CVspcLayer::Instance().Remove(name); }
std::uint32_t FtVspcGetLastError() { return t_serialLastError; }

int FtVspcGetErrorMessageA(std::uint32_t code, char* buffer, std::uint32_t size)
{
    const char* text = nullptr;
    switch (code) {
    case VSPC_ERROR_NOT_READY: text = "The virtual serial port layer is not initialised"; break;
    case VSPC_ERROR_BAD_NAME: text = "The port name is not one plain file name"; break;
    case VSPC_ERROR_PATH_TAKEN: text = "The port path is taken by a file that is no port link"; break;
    case VSPC_ERROR_SYSTEM: text = "The system refused a pseudo-terminal or link operation"; break;
    case VSPC_ERROR_BAD_HANDLE: text = "Invalid port handle"; break;
    case VSPC_ERROR_NO_PORT: text = "No such port"; break;
    case VSPC_ERROR_ATTACHED: text = "The port is attached"; break;
    case VSPC_ERROR_OUTPUT_FULL: text = "The port's output queue is full"; break;
    case VSPC_ERROR_EXISTS: text = "The port already exists"; break;
    case VSPC_ERROR_IN_USE: text = "A program holds the port"; break;
    default: return 0;
    }
    if (!buffer || size == 0)
        return 0;
    std::string message = text;
    if (code == t_serialLastError && !t_lastDetail.empty())
        message += ": " + t_lastDetail;
    std::snprintf(buffer, size, "%s", message.c_str());
    return 1;
}

} // namespace qvsys
