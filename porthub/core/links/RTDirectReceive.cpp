/*
 * Lends the link's socket to a second reader, which passes whole frames straight to a taker
 * instead of through the link's queue. Lend moves the state from Home to Lent and wakes the
 * reader; ReadPass then reads until the socket is empty, its read limit is reached, a frame is
 * refused or the stream ends. The last two, like Forbid or the loss of the reader, make the state
 * Returned and raise the notice, and TakeBack collects the unread rest and goes Home. Lend needs
 * an attached socket, a taker and a wake. m_lock guards this state, and callbacks other than the
 * taker run outside it.
 */
#include "porthub/core/links/RTDirectReceive.h"

#include "common/wire/RPFrame.h"
#include "common/wire/RPFrameAssembler.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <utility>

namespace qvporthub {

namespace {

// The link's own RT reader, limited to the frames this side takes.
qvwire::RPReaderConfig LentReader()
{
    qvwire::RPReaderConfig config = qvwire::PortHubReader(qvwire::RP_MARKERS_RT);
    config.maxLength = static_cast<std::uint32_t>(CRTDirectReceive::kMaxFrame - 16);
    return config;
}

} // namespace

CRTDirectReceive::CRTDirectReceive(Notice notice)
    : m_reader(LentReader()), m_readBuffer(std::make_unique<std::uint8_t[]>(kReadSize)), m_notice(std::move(notice))
{
}

// Closes the duplicate only; the link's own descriptor is not touched.
CRTDirectReceive::~CRTDirectReceive()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void CRTDirectReceive::Attach(int fd)
{
    m_thread.Check("CRTDirectReceive::Attach");
    // A duplicate: the link may close its own number, which must not be read once it names
    // something else.
    const int dup = fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    // ReadPass holds this lock while it reads, so the old duplicate can't be closed under a
    // running recv. Leftover bytes and the end mark belong to the old connection and go with it. A
    // negative fd or a failed duplication leaves nothing to lend.
    std::lock_guard guard(m_lock);
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = dup;
    m_bytes.clear();
    m_eState = State::Home;
    m_bEnded = false;
}

bool CRTDirectReceive::Lend()
{
    m_thread.Check("CRTDirectReceive::Lend");
    Notice wake;
    {
        std::lock_guard guard(m_lock);
        // Already lent counts as success without another wake. Returned is refused: the bytes left
        // over must first be fetched with TakeBack, or later data would overtake them.
        if (m_eState != State::Home)
            return m_eState == State::Lent;
        if (m_fd < 0 || !m_taker || !m_wake || m_bEnded)
            return false;
        m_eState = State::Lent;
        wake = m_wake;
    }
    // Called on a copy and outside the lock, since the woken reader needs m_lock in ReadPass.
    wake();
    return true;
}

// The bytes begin with the first frame not taken, or part of one. They precede whatever is still
// in the socket, so the caller must process them before reading on.
std::vector<std::uint8_t> CRTDirectReceive::TakeBack()
{
    m_thread.Check("CRTDirectReceive::TakeBack");
    std::lock_guard guard(m_lock);
    m_eState = State::Home;
    return std::exchange(m_bytes, {});
}

void CRTDirectReceive::Allow(Taker taker)
{
    m_thread.Check("CRTDirectReceive::Allow");
    std::lock_guard guard(m_lock);
    m_taker = std::move(taker);
}

// The taker runs under m_lock, so once this returns it is not called again until a new Allow and
// Lend.
void CRTDirectReceive::Forbid()
{
    m_thread.Check("CRTDirectReceive::Forbid");
    bool notify = false;
    {
        std::lock_guard guard(m_lock);
        m_taker = nullptr;
        if (m_eState == State::Lent) {
            m_eState = State::Returned;
            notify = true;
        }
    }
    if (notify && m_notice)
        m_notice();
}

void CRTDirectReceive::SetReaderWake(Notice wake)
{
    m_thread.Check("CRTDirectReceive::SetReaderWake");
    bool notify = false;
    {
        std::lock_guard guard(m_lock);
        m_wake = std::move(wake);
        // Without a reader nobody would read what is lent.
        if (!m_wake && m_eState == State::Lent) {
            m_eState = State::Returned;
            notify = true;
        }
    }
    if (notify && m_notice)
        m_notice();
}

// Needs m_lock held. With 250 bytes holding two frames of 100 and half of a third, both are taken,
// 50 bytes stay and the result is true. If the second is refused, 150 bytes stay, beginning with
// it, and the result is false.
bool CRTDirectReceive::TakeWholeFrames()
{
    std::size_t at = 0;
    bool taken = true;
    for (;;) {
        const std::uint8_t* f = m_bytes.data() + at;
        std::size_t size = 0;
        const int r = qvwire::CRPFrameAssembler::FrameAt(f, m_bytes.size() - at, m_reader, size);
        if (r == qvwire::CRPFrameAssembler::kNeedHead || r == qvwire::CRPFrameAssembler::kIncomplete)
            break;
        if (r != qvwire::CRPFrameAssembler::kFrameQueued) {
            taken = false;
            break;
        }
        const qvwire::RPFrameHeader header = qvwire::RPFrameHeader::FromBytes(f + 8);
        // The taker gets a pointer into m_bytes, valid only during the call: the erase below moves
        // the contents.
        if (!m_taker || !m_taker(header.command, f + 20, static_cast<int>(size - qvwire::kRPFrameOverhead))) {
            taken = false;
            break;
        }
        ++m_nFrames;
        m_bReceived = true;
        at += size;
    }
    m_bytes.erase(m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(at));
    return taken;
}

void CRTDirectReceive::ReadPass()
{
    bool refused = false;
    {
        std::lock_guard guard(m_lock);
        if (m_eState != State::Lent || m_fd < 0)
            return;
        bool got = false;
        // Frames are taken after every read: what follows a refusal is not read here at all.
        for (int i = 0; i < kMaxReads && !refused; ++i) {
            ssize_t n;
            do
                n = ::recv(m_fd, m_readBuffer.get(), kReadSize, MSG_DONTWAIT);
            while (n < 0 && errno == EINTR);
            // An empty socket just ends the pass and the state stays Lent.
            if (n <= 0) {
                // The end of the stream or a failure: the link's own read meets it again.
                if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                    m_bEnded = refused = true;
                break;
            }
            m_bytes.insert(m_bytes.end(), m_readBuffer.get(), m_readBuffer.get() + n);
            got = true;
            m_nBytes += static_cast<std::uint32_t>(n);
            refused = !TakeWholeFrames();
            if (static_cast<std::size_t>(n) < kReadSize)
                break;
        }
        // The kernel does not keep quick acknowledgement on for good, so it is set again after
        // each pass that read something.
        if (got) {
            // Acknowledged at once, as the link's own reads are: the server may hold its
            // next reply for it.
            const int one = 1;
            ::setsockopt(m_fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
        }
        if (refused)
            m_eState = State::Returned;
    }
    // Raised after the lock is released, because the answer to it is TakeBack, which locks again.
    if (refused && m_notice)
        m_notice();
}

} // namespace qvporthub
