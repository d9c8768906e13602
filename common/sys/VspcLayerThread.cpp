// CVspcLayer, its thread: the pty masters polled, line settings and hang-ups noticed, the
// program's bytes queued for the channel and the channel's flushed to the program.
#include "common/sys/VspcLayer.h"

#include "common/text/Gbk.h"

namespace qvsys::vspc {

// Runs the layer's single thread, which turns what happens on the attached ptys into callbacks.
// Loop rebuilds its poll list from m_handles on each pass, sleeps in poll, then lets ReadWatches
// report opens, FlushOut send queued output and ReadMaster take in data, setting changes and
// flushes. Events go through Dispatch, which runs the callback on this thread, so a slow callback
// holds up the other ports too. The flag hungUp links the steps: an open clears it, MarkHungUp
// sets it, and while it is set the port is not polled for input.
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
        // A process whose descriptors cannot be listed sets fdEc, which ends only this inner loop;
        // the search goes on with the next one. The first match wins.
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


void CVspcLayer::Dispatch(const PortPtr& port, std::uint32_t event, std::uintptr_t param)
{
    std::lock_guard callback(m_callbackLock);
    FtVspcEventProc proc = nullptr;
    void* context = nullptr;
    {
        // The handle and the callback are read together under m_lock, which is released before the
        // call so that the callback can use the layer's functions. An event for a port detached in
        // the meantime is dropped here. Callers must hold neither m_lock nor a queue lock.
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
    // At 4096 data bytes a read, one port gets at most 65536 bytes per pass before the others have
    // their turn.
    for (int i = 0; i < kReadsPerWake; ++i) {
        {
            std::lock_guard lock(port->qlock);
            // The test comes before the read, so the backlog can pass the mark by less than one
            // read: from 1048575 it may grow to 1052671. throttled is set under the same lock that
            // Read holds to clear it.
            if (port->in.size() - port->inPos >= kInHighWater) {
                port->throttled = true;
                break;
            }
        }
        const ssize_t n = ::read(port->master, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        // EIO is how Linux tells that nobody has the slave open any more and the rest has been
        // read. An empty pty gives EAGAIN, which just ends the loop.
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
                // Sent once the bytes are queued and the lock is free, so the callback can fetch
                // them with Read. The status byte is not counted: an n of 101 reports 100.
                Dispatch(port, VSPC_EVENT_DATA_WRITTEN, static_cast<std::uintptr_t>(n - 1));
            }
            // A read that did not fill the buffer emptied the pty: another would only find
            // nothing, and the channel's thread may be waiting for this one to sleep.
            if (static_cast<std::size_t>(n) < buffer.size())
                break;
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
                // Only attached ports are searched, so an open noticed while a port is unattached
                // gives no event.
                for (const auto& [handle, candidate] : m_handles)
                    if (candidate->watch == event->wd)
                        port = candidate;
            }
            if (!port || !(event->mask & IN_OPEN))
                continue;
            port->hungUp = false;
            // info lives in this stack frame, so the callback may use the pointer only until it
            // returns.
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
                // poll reports POLLHUP even when it was not asked for, so a port with nothing to
                // wait for is left out; a hung-up one would otherwise wake the loop without pause.
                if (events) {
                    fds.push_back({port->master, events, 0});
                    // The shared pointer keeps the master open while poll uses it. Entry i here
                    // belongs to fds[i + 2], after the two fixed ones.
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
            // Input goes before the hang-up, so bytes a program wrote just before it closed are
            // still delivered.
            if (revents & (POLLIN | POLLPRI))
                ReadMaster(ports[i], buffer);
            else if (revents & POLLHUP)
                MarkHungUp(ports[i]);
        }
    }
}


} // namespace qvsys::vspc
