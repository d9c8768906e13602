#include "testpeers/LoopProbe.h"
#include "tests/support/TestTime.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <cstdio>
#include <cstring>

namespace qvpeers {

namespace {
constexpr std::uint32_t kProbe = 0x7F01;
}

long CLoopProbe::Measure()
{
    using Clock = std::chrono::steady_clock;
    m_bHandled = false;
    const auto posted = Clock::now();
    Post(kProbe);
    const auto deadline = posted + qvtest::Patient(std::chrono::seconds(2));
    while (!m_bHandled && Clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!m_bHandled)
        return -1;
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(m_at - posted).count());
}

void CLoopProbe::OnMessage(std::uint32_t code, qvsys::WPARAM, qvsys::LPARAM)
{
    if (code != kProbe)
        return;
    m_at = std::chrono::steady_clock::now();
    m_bHandled = true;
}

long ResidentKiB()
{
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return 0;
    char line[256];
    long kib = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmRSS:", 6) == 0)
            kib = std::atol(line + 6);
    std::fclose(f);
    return kib;
}

} // namespace qvpeers
