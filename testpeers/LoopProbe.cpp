#include "testpeers/LoopProbe.h"
#include "tests/support/TestTime.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <ctime>
#include <sys/resource.h>

namespace qvpeers {

namespace {
constexpr std::uint32_t kProbe = 0x7F01;
}

CLoopProbe::TThreadTimes CLoopProbe::Now()
{
    TThreadTimes t;
    t.wall = std::chrono::steady_clock::now();
    timespec cpu{};
    if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu) == 0)
        t.cpu = std::chrono::seconds(cpu.tv_sec) + std::chrono::nanoseconds(cpu.tv_nsec);
    rusage use{};
    // Unknown counts make every measure a whole one.
    t.voluntarySwitches = ::getrusage(RUSAGE_THREAD, &use) == 0 ? use.ru_nvcsw : -1;
    return t;
}

long CLoopProbe::Measure()
{
    using Clock = std::chrono::steady_clock;
    m_bHandled = false;
    const TThreadTimes posted = Now();
    Post(kProbe);
    const auto deadline = posted.wall + qvtest::Patient(std::chrono::seconds(2));
    while (!m_bHandled && Clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!m_bHandled)
        return -1;
    const auto ms = [](auto d) { return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()); };
    m_lastWallMs = ms(m_at.wall - posted.wall);
    const bool waited = posted.voluntarySwitches < 0 || m_at.voluntarySwitches != posted.voluntarySwitches;
    return waited ? m_lastWallMs : ms(m_at.cpu - posted.cpu);
}

void CLoopProbe::OnMessage(std::uint32_t code, qvsys::WPARAM, qvsys::LPARAM)
{
    if (code != kProbe)
        return;
    m_at = Now();
    m_bHandled = true;
}

} // namespace qvpeers
