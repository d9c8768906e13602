/*
 * Stops or starts a named service through the service manager and polls it, giving 1 for success
 * and 0 for failure. Each call opens the manager and reads the state first, and sends a control
 * only when that state calls for it. It then waits in fixed steps and at last for the wait hint
 * the service itself reported. The waits go through one process-wide sleep function that can be
 * replaced.
 */
#include "porthub/core/shell/ServiceHelpers.h"

#include "common/sys/ServiceManager.h"

#include <chrono>
#include <thread>

namespace qvporthub {

using qvsys::ServiceResult;
using qvsys::ServiceState;
using qvsys::ServiceStatus;

namespace {

ServiceSleepFn& SleepFn()
{
    static ServiceSleepFn fn;
    return fn;
}

void Sleep(std::uint32_t ms)
{
    if (const ServiceSleepFn& fn = SleepFn())
        fn(ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Queries the service; only a successful query replaces the last status.
bool Query(qvsys::IServiceManager& scm, const std::string& name, ServiceStatus& last)
{
    ServiceStatus status;
    if (scm.Query(name, status) != ServiceResult::Ok)
        return false;
    last = status;
    return true;
}

// The stop sequence for a running service, after the control was accepted.
std::int32_t WaitStopped(qvsys::IServiceManager& scm, const std::string& name)
{
    ServiceStatus last;
    // The stop was already accepted, so a service that can't be queried now counts as stopped.
    if (!Query(scm, name, last))
        return 1;
    for (std::uint32_t wait : {500u, 1000u}) {
        Sleep(wait);
        if (Query(scm, name, last) && last.state == ServiceState::Stopped)
            return 1;
    }
    // The hint comes from the last query that succeeded. With a hint of 3000 the waits add up to
    // 500 + 1000 + 3000 = 4500 ms.
    Sleep(last.waitHintMs);
    return Query(scm, name, last) && last.state == ServiceState::Stopped ? 1 : 0;
}

std::int32_t Stop(const std::string& name, bool missingIsStopped)
{
    qvsys::IServiceManager& scm = qvsys::ServiceManager();
    if (scm.Open() != ServiceResult::Ok)
        return 0;
    ServiceStatus status;
    // The two public stops differ only in how they count a failed query.
    if (scm.Query(name, status) != ServiceResult::Ok)
        return missingIsStopped ? 1 : 0;
    if (status.state != ServiceState::Running)
        return 1;
    if (scm.Stop(name) != ServiceResult::Ok)
        return 0;
    return WaitStopped(scm, name);
}

} // namespace

std::int32_t StopServiceByName(const std::string& name)
{
    return Stop(name, false);
}

std::int32_t StopServiceIfPresent(const std::string& name)
{
    return Stop(name, true);
}

std::int32_t StartServiceByName(const std::string& name)
{
    qvsys::IServiceManager& scm = qvsys::ServiceManager();
    if (scm.Open() != ServiceResult::Ok)
        return 0;
    ServiceStatus status;
    if (scm.Query(name, status) != ServiceResult::Ok)
        return 0;
    if (status.state == ServiceState::Running)
        return 1;
    if (scm.Start(name) != ServiceResult::Ok)
        return 0;
    ServiceStatus last;
    if (!Query(scm, name, last))
        return 1;
    Sleep(500);
    // Still pending after 500 ms counts as started; another state gets the hint wait and must then
    // read Running.
    if (Query(scm, name, last) && last.state == ServiceState::StartPending)
        return 1;
    Sleep(last.waitHintMs);
    return Query(scm, name, last) && last.state == ServiceState::Running ? 1 : 0;
}

ServiceSleepFn SetServiceSleep(ServiceSleepFn fn)
{
    ServiceSleepFn previous = std::move(SleepFn());
    // Also gives the slot a defined value again after the move.
    SleepFn() = std::move(fn);
    return previous;
}

} // namespace qvporthub
