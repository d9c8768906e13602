// CVspcLayer, its API side: the port tables, create, attach, detach, remove, read and write.
#include "common/sys/VspcLayer.h"

#include "common/sys/PlainName.h"
#include "common/text/Gbk.h"

namespace qvsys::vspc {

// Carries out the calls made on the layer: ports are created as pseudo-terminals behind a symbolic
// link, attached to a callback under a numeric handle, read, written, detached and removed.
// m_ports keeps a port by name from Create to Remove; m_handles holds only the attached ones, and
// only those are polled by the layer thread. Init must come first, and an attached port needs
// Detach before Remove. Calls that change what the thread should poll end with Wake. A failed call
// returns 0 and leaves its code and detail in these two variables, separately for each thread.
thread_local std::uint32_t t_serialLastError = 0;
thread_local std::string t_lastDetail;

std::string SystemDetail(const char* what, const fs::path& path, int error)
{
    return std::string(what) + " " + qvtext::Utf8ToGbkLossy(path.string()) + ": " + std::strerror(error);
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
        // With 100000 bytes in the queue and pos at 65536, the front is erased and 34464 bytes
        // move down; with 200000, nothing moves until pos reaches 100000. An erase thus moves
        // hardly more bytes than it drops, which keeps the cost per byte low.
        queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(pos));
        pos = 0;
    }
}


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
    // Close leaves m_stop set and Loop tests it first, so it is cleared before the thread starts.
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
            // With the handle at 0, Dispatch drops events for ports the thread still holds from
            // its current pass.
            port->handle = 0;
            RemoveLocked(port);
        }
        m_ports.clear();
        m_stop = true;
    }
    // m_lock is released by now: Loop takes it on every pass, so joining under it could wait for
    // ever. The two descriptors are closed only after the join, since the thread polls them.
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
    // symlink_status looks at the link itself, so one whose pty is gone is still found. A symbolic
    // link is replaced; a file or folder of that name is kept and the call fails.
    const fs::file_status status = fs::symlink_status(*link, ec);
    if (fs::exists(status)) {
        if (!fs::is_symlink(status))
            return Fail(VSPC_ERROR_PATH_TAKEN, qvtext::Utf8ToGbkLossy(link->string()));
        fs::remove(*link, ec);  // left behind by a program that ended without removing it
    }

    auto port = std::make_shared<TPort>();
    port->name = text;
    port->link = *link;
    // O_NONBLOCK lets WriteNow and ReadMaster stop at a full or empty pty instead of blocking. On
    // the failure returns below, the TPort destructor closes the descriptor.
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
    // The watch is added after the layer's own open of the slave above, so that open is not queued
    // as if a program had made it. If adding fails, watch is -1 and RemoveLocked skips it.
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
        // The settings found now are the baseline, so only changes after the attach are reported.
        termios tio{};
        ::tcgetattr(port->master, &tio);
        port->baud = BaudOf(::cfgetospeed(&tio));
        port->twoStopBits = (tio.c_cflag & CSTOPB) != 0;
        pollfd p{port->master, POLLIN, 0};
        // POLLHUP together with POLLIN means the program has gone but left bytes behind. Such a
        // port counts as open, so the thread reads them first and reports the close afterwards.
        port->hungUp = ::poll(&p, 1, 0) > 0 && (p.revents & POLLHUP) && !(p.revents & POLLIN);
        port->proc = proc ? proc : m_defaultProc;
        port->context = proc ? context : m_defaultContext;
        // Handles start at 1, because 0 marks an unattached port and is also what a failed call
        // returns.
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
    // The link is deleted only while it still leads to this port's pty; another program may have
    // put its own there since. The caller holds m_lock.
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
    // This copy keeps the port alive past the erase. The master closes when the last holder lets
    // go, which may be the layer thread's poll list.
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
    // The shared pointer keeps the port and its descriptor valid if another thread detaches or
    // removes it meanwhile.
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
        // Input resumes as soon as the backlog is under the mark: with 1048576 bytes waiting,
        // taking one is enough.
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
        // A direct write is allowed only with an empty queue, or new bytes would overtake waiting
        // ones. If the pty takes 4096 of 10000 bytes, the other 5904 are queued.
        if (waiting == 0) {
            const ssize_t n = WriteNow(port->master, bytes, length);
            if (n < 0)
                return Fail(VSPC_ERROR_SYSTEM, std::string("write: ") + std::strerror(errno));
            done = static_cast<std::size_t>(n);
        }
        if (done < length) {
            port->out.Push(bytes + done, length - done);
            // When bytes were already waiting, the thread is polling for room on this port anyway;
            // only the first ones need a wake.
            queued = waiting == 0;
        }
    }
    if (queued)
        Wake();
    return Succeed();
}

} // namespace qvsys::vspc
