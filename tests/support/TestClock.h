#pragma once
// The fake clock of a fixture's tests. The threads of the objects under test (link workers,
// relay listeners, probes) read the clock until those objects are gone, and a fixture's
// objects go after the test's own scope has ended: a clock on the test's stack would still
// be read after it was destroyed. Declared before those objects (first in the fixture, or
// anywhere when the fixture's TearDown ends them), this one is put back and destroyed only
// after they are, however the test ends. Header-only.
#include "common/sys/Clock.h"
#include "common/sys/FakeClock.h"

#include <cstdint>
#include <optional>

namespace qvtest {

class TestClock {
public:
    // Installs the fake clock started at the real clock's readings, so that every stamp
    // already taken stays in the past.
    qvsys::CFakeClock& Fake()
    {
        return Install(qvsys::CurrentClock().WallMs(), qvsys::CurrentClock().TickMs());
    }
    // Installs it at a wall time (seconds since 1970) with a tick count of 0, as a new
    // CFakeClock starts.
    qvsys::CFakeClock& Fake(std::int64_t startSeconds) { return Install(startSeconds * 1000, 0); }
    // Puts the clock that was in use back; the fake one lives on for whoever still reads it.
    void Restore() { m_use.reset(); }

private:
    qvsys::CFakeClock& Install(std::int64_t wallMs, std::uint64_t tickMs)
    {
        m_fake.SetWallMs(wallMs);
        m_fake.SetTickMs(tickMs);
        if (!m_use)
            m_use.emplace(m_fake);
        return m_fake;
    }

    qvsys::CFakeClock m_fake;
    std::optional<qvsys::CScopedClock> m_use;  // after the clock: put back before it goes
};

} // namespace qvtest
