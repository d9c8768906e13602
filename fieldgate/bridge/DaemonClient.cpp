/*
 * Carries log records and short messages to a local watchdog over UDP and collects its answers.
 * Callers serialise their data, put it in a bounded queue and write to an eventfd; the worker
 * thread wakes, sends the logs, reads the socket, sends the queued messages and goes back to poll.
 * Start creates the socket and the eventfd before the thread that uses them. Stop drains, ends and
 * joins the worker before it closes the link, whereas the destructor joins without draining first.
 */
#include "fieldgate/bridge/DaemonClient.h"

#include "common/wire/BinArchive.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace qvfieldgate {

namespace {
std::vector<std::uint8_t> Bytes(const qvwire::CBinArchive& ar)
{
    return std::vector<std::uint8_t>(ar.Buffer(), ar.Buffer() + ar.Length());
}
} // namespace

CDaemonClient::CDaemonClient(std::string tag, std::uint16_t watchdogPort)
    : m_tag(std::move(tag)), m_port(watchdogPort)
{
}

CDaemonClient::~CDaemonClient()
{
    if (m_thread.joinable()) {
        m_stop = true;
        Wake();
        m_thread.join();
    }
    if (m_wake >= 0)
        ::close(m_wake);
}

int CDaemonClient::Start()
{
    if (m_thread.joinable())
        return 0;
    m_link = std::make_unique<qvsys::DaemonSocket>(0, m_port, kReceiveBuffer);
    if (!m_link->Open())
        m_link.reset();   // the bridge runs on without a watchdog
    // Non-blocking, so the worker's read can't stall. Records queued before this point woke
    // nobody, but the worker's first pass sends them before it polls.
    m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    {
        // Set before the thread exists: set by the worker, it could still be false when Stop
        // looks, and Stop would take the worker for ended.
        std::lock_guard<std::mutex> guard(m_endLock);
        m_running = true;
    }
    m_thread = std::thread([this] { Worker(); });
    return 0;
}

// Every caller writes its payload into an archive of its own: the user-interface thread
// and the worker never share one.
void CDaemonClient::SendRegister(std::uint32_t value, const std::string& exeFolder, const std::string& exeName)
{
    qvwire::CBinArchive ar(1024);
    ar.WriteString(m_tag);
    ar.WriteString(exeFolder);
    ar.WriteString(exeName);
    Queue(DAEMON_MSG_REGISTER, value, Bytes(ar));
}

void CDaemonClient::SendKeepAlive(std::uint32_t value)
{
    qvwire::CBinArchive ar(1024);
    ar.WriteString(m_tag);
    Queue(DAEMON_MSG_KEEPALIVE, value, Bytes(ar));
}

void CDaemonClient::SendExit()
{
    qvwire::CBinArchive ar(1024);
    ar.WriteString(m_tag);
    Queue(DAEMON_MSG_EXIT, 0, Bytes(ar));
}

void CDaemonClient::Log(const qvsys::SYSTEMTIME* time, int level, const std::string& source,
                        const std::string& text)
{
    TDaemonLogRecord r;
    r.time = time ? *time : qvsys::GetLocalTime();
    r.time.wDayOfWeek = 0;
    r.level = level;
    r.tag = m_tag;
    r.source = source;
    r.text = text;
    // The worker takes the whole queue each time it wakes: busy logging costs one wake a
    // load, not one a line.
    if (m_logs.Push(std::move(r)))
        Wake();
}

void CDaemonClient::Queue(std::uint16_t type, std::uint32_t value, std::vector<std::uint8_t> payload)
{
    TDaemonMsg msg;
    msg.type = type;
    msg.value = value;
    msg.payload = std::move(payload);
    m_outgoing.Push(std::move(msg));
    Wake();
}

void CDaemonClient::Wake()
{
    if (m_wake >= 0) {
        const std::uint64_t one = 1;
        (void)!::write(m_wake, &one, sizeof(one));
    }
}

void CDaemonClient::Stop()
{
    if (!m_thread.joinable())
        return;
    // An empty queue is not enough: the worker takes the whole batch out first, and m_sending
    // counts what it still holds.
    for (int i = 0; i < 30 && (!m_outgoing.Empty() || m_sending.load() > 0); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    bool ended = false;
    // A step ends as soon as the worker clears m_running, so the 60 seconds run out just when a
    // pass is still going on.
    for (int step = 0; step < kStopSteps && !ended; ++step) {
        m_stop = true;
        Wake();
        std::unique_lock<std::mutex> lock(m_endLock);
        ended = m_ended.wait_for(lock, std::chrono::seconds(1), [&] { return !m_running; });
    }
    // A worker still at it gives up after the frame in hand.
    m_abandon = !ended;
    m_thread.join();
    if (m_link)
        m_link->Close();
}

void CDaemonClient::Worker()
{
    while (!m_stop) {
        SendLogs();
        Receive();
        SendQueued();
        // poll skips a negative descriptor, so without a link the worker still waits on the
        // eventfd. The 100 ms limit makes it look at m_stop again even if no wake comes.
        pollfd fds[2] = {{m_wake, POLLIN, 0}, {m_link ? m_link->Handle() : -1, POLLIN, 0}};
        if (::poll(fds, 2, 100) > 0 && (fds[0].revents & POLLIN)) {
            // Reading resets the counter, or poll would return at once from then on. A readable
            // socket needs nothing here: the next pass calls Receive.
            std::uint64_t v;
            (void)!::read(m_wake, &v, sizeof(v));
        }
    }
    std::lock_guard<std::mutex> guard(m_endLock);
    m_running = false;
    m_ended.notify_all();
}

void CDaemonClient::Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(kFramePauseMs)); }

void CDaemonClient::SendLogs()
{
    std::vector<TDaemonLogRecord> records = m_logs.TakeAll();
    qvwire::CBinArchive ar(64 * 1024);
    for (std::size_t from = 0; from < records.size() && !m_abandon; from += kBatch) {
        const std::size_t count = std::min<std::size_t>(kBatch, records.size() - from);
        ar.Reset();
        ar.WriteString(m_tag);
        ar.WriteInt32(static_cast<std::int32_t>(count));
        for (std::size_t i = from; i < from + count; ++i) {
            const TDaemonLogRecord& r = records[i];
            ar.WriteByte(0);
            for (std::uint16_t w : {r.time.wYear, r.time.wMonth, r.time.wDayOfWeek, r.time.wDay, r.time.wHour,
                                    r.time.wMinute, r.time.wSecond, r.time.wMilliseconds})
                ar.WriteUInt16(w);
            ar.WriteInt32(0);
            ar.WriteInt32(r.level);
            ar.WriteString(r.tag);
            ar.WriteString(r.source);
            ar.WriteString(r.text);
        }
        // A batch that overflowed the archive is dropped whole rather than sent cut short, and the
        // loop goes on with the next.
        if (m_link && !ar.HasOverflow()) {
            SendFrame(BuildDaemonFrame(DAEMON_MSG_LOG, 0, ar.Buffer(), static_cast<std::size_t>(ar.Length())));
            Pause();
        }
    }
}

// A datagram goes whole or not at all. When the socket's buffer is full (a burst of log
// frames), the worker waits for room, a bounded while, before it gives the frame up.
void CDaemonClient::SendFrame(const std::vector<std::uint8_t>& frame)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (m_link->SendTo(frame.data(), static_cast<int>(frame.size())) >= 0)
            return;
        // Just a full buffer is worth a wait; another error gives the frame up at once.
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOBUFS)
            return;
        pollfd room{m_link->Handle(), POLLOUT, 0};
        ::poll(&room, 1, kSendWaitMs);
    }
}

void CDaemonClient::Receive()
{
    if (!m_link)
        return;
    // The cap keeps a flood of datagrams from holding up the sends; what is left over is read in
    // the next pass.
    for (int i = 0; i < kReadsPerPass; ++i) {
        sockaddr_in from{};
        const int n = m_link->Receive(&from);
        if (n <= 0 || from.sin_addr.s_addr != htonl(INADDR_LOOPBACK))
            return;
        auto msg = ParseDaemonFrame(m_link->Buffer(), static_cast<std::size_t>(n));
        if (!msg)
            return;
        m_incoming.Push(std::move(*msg));
    }
}

void CDaemonClient::SendQueued()
{
    std::vector<TDaemonMsg> batch = m_outgoing.TakeAll();
    m_sending = static_cast<int>(batch.size());
    for (const TDaemonMsg& msg : batch) {
        if (m_link && !m_abandon) {
            SendFrame(BuildDaemonFrame(msg.type, msg.value, msg.payload.data(), msg.payload.size()));
            Pause();
        }
        // Counted down for unsent messages too, or Stop would wait out its 3 seconds when there is
        // no link.
        --m_sending;
    }
}

} // namespace qvfieldgate
