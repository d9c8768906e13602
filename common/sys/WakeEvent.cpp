/*
 * Wraps a nonblocking eventfd whose counter collects signals: each write adds one and keeps it
 * readable, and a single read takes the total and zeroes it.
 */
#include "common/sys/WakeEvent.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace qvsys {

CWakeEvent::CWakeEvent() : m_fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

CWakeEvent::~CWakeEvent()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void CWakeEvent::Signal()
{
    const std::uint64_t one = 1;
    if (m_fd >= 0)
        (void)!::write(m_fd, &one, sizeof one);
}

void CWakeEvent::Clear()
{
    std::uint64_t count = 0;
    if (m_fd >= 0)
        (void)!::read(m_fd, &count, sizeof count);
}

} // namespace qvsys
