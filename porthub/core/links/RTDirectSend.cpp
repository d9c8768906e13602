#include "porthub/core/links/RTDirectSend.h"

#include "common/sys/TcpKernelQueue.h"
#include "common/wire/BinArchive.h"
#include "common/wire/RPFrame.h"
#include "porthub/core/links/PortOpBody.h"
#include "porthub/core/links/PortOpData.h"
#include "porthub/core/links/RTLinkDefs.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <memory>
#include <utility>

namespace qvporthub {

CRTDirectSend::CRTDirectSend(Notice notice) : m_notice(std::move(notice)) {}

CRTDirectSend::~CRTDirectSend()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void CRTDirectSend::Attach(int fd)
{
    m_thread.Check("CRTDirectSend::Attach");
    // Duplicated: the link may close its socket at any moment, and the number must not be
    // written to once it names something else.
    const int dup = fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    std::lock_guard guard(m_lock);
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = dup;
    m_rest.clear();
    m_marks.clear();  // the previous connection's stream
    m_bOpen = false;
}

void CRTDirectSend::Allow(const std::string& sn, const qvsys::TGuid& guid, std::int32_t subCommand,
                          std::int32_t threshold, const std::string& key)
{
    m_thread.Check("CRTDirectSend::Allow");
    std::lock_guard guard(m_lock);
    m_strSn = sn;
    m_guid = guid;
    m_nSubCommand = subCommand;
    m_nThreshold = threshold;
    m_strKey = key;
    m_bAllowed = true;
}

void CRTDirectSend::Forbid()
{
    m_thread.Check("CRTDirectSend::Forbid");
    std::lock_guard guard(m_lock);
    m_bAllowed = false;
    m_bOpen = false;
}

std::vector<std::uint8_t> CRTDirectSend::Shut()
{
    m_thread.Check("CRTDirectSend::Shut");
    std::lock_guard guard(m_lock);
    m_bOpen = false;
    return std::exchange(m_rest, {});
}

void CRTDirectSend::Reopen(bool linkIdle, std::uint64_t queued)
{
    m_thread.Check("CRTDirectSend::Reopen");
    std::lock_guard guard(m_lock);
    m_nQueued = queued;
    m_bOpen = linkIdle && m_bAllowed && m_fd >= 0 && m_rest.empty();
}

void CRTDirectSend::TakeMarks(std::vector<TMark>& out)
{
    m_thread.Check("CRTDirectSend::TakeMarks");
    std::lock_guard guard(m_lock);
    out.insert(out.end(), m_marks.begin(), m_marks.end());
    m_marks.clear();
}

std::uint64_t CRTDirectSend::StreamBytes() const
{
    m_thread.Check("CRTDirectSend::StreamBytes");
    std::lock_guard guard(m_lock);
    return m_nWrote + m_rest.size();
}

std::uint64_t CRTDirectSend::StreamConfirmed(std::uint64_t queueWritten, int fd) const
{
    m_thread.Check("CRTDirectSend::StreamConfirmed");
    std::lock_guard guard(m_lock);
    std::size_t unacked = 0;
    if (fd >= 0)
        qvsys::ReadTcpUnacked(fd, unacked);
    const std::uint64_t written = queueWritten + m_nWrote;
    return written - std::min<std::uint64_t>(written, unacked);
}

bool CRTDirectSend::SendPortData(const void* data, std::int32_t length)
{
    if (length < 1 || !data || !m_bOpen.load(std::memory_order_relaxed))
        return false;
    // Reused per thread: no allocation per chunk.
    thread_local std::unique_ptr<qvwire::CBinArchive> body;
    thread_local std::vector<std::uint8_t> frame;
    bool cut = false;
    {
        std::lock_guard guard(m_lock);
        if (!m_bOpen)
            return false;
        // Only a lone chunk goes this way: while earlier bytes are still in flight the
        // link is streaming, and its thread joins the chunks into larger frames.
        std::size_t inFlight = 0;
        if (!qvsys::ReadTcpUnacked(m_fd, inFlight) || inFlight > 0)
            return false;
        const int room = length + static_cast<int>(m_strSn.size() + PortDataBody::kPackRoom) + 64;
        if (!body || body->Capacity() < room)
            body = std::make_unique<qvwire::CBinArchive>(room);
        body->Reset();
        PortOpBody::WriteHead(*body, m_strSn, m_guid, m_nSubCommand);
        PortDataBody::Write(*body, data, length, m_nThreshold, m_strKey);
        if (body->HasOverflow())
            return false;
        qvwire::RPFrameHeader header;
        header.command = RT_CMD_PORT;
        frame.resize(qvwire::RPFrameSize(static_cast<std::size_t>(body->Length())));
        qvwire::WriteRPFrame(frame.data(), qvwire::RP_MARKERS_RT, header, body->Buffer(), body->Length());
        ssize_t n;
        do
            n = ::send(m_fd, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        while (n < 0 && errno == EINTR);
        if (n <= 0) {
            // Full or failed: the link's own way queues it or finds the failure; the gate
            // stays shut until its queue is empty again.
            m_bOpen = false;
            return false;
        }
        // The whole frame is the stream's next (a rest it leaves goes on before anything of
        // the link's own, and while the gate is open no rest waits).
        m_marks.push_back({m_nQueued + m_nWrote + frame.size(), static_cast<std::uint64_t>(length)});
        m_nWrote += static_cast<std::uint64_t>(n);
        if (static_cast<std::size_t>(n) < frame.size()) {
            m_rest.assign(frame.begin() + n, frame.end());
            m_bOpen = false;
            cut = true;
        }
        ++m_nFrames;
        m_nBytes += static_cast<std::uint32_t>(frame.size());
        m_bCarried = true;
    }
    if (cut && m_notice)
        m_notice();
    return true;
}

} // namespace qvporthub
