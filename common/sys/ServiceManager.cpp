/*
 * Holds one replaceable service manager for the process and falls back to a built-in one that
 * knows no service. The lock guards the installed pointer only, not the calls made through the
 * reference that ServiceManager returns.
 */
#include "common/sys/ServiceManager.h"

#include <mutex>
#include <utility>

namespace qvsys {

namespace {

std::mutex g_serviceLock;
std::unique_ptr<IServiceManager> g_installed;

IServiceManager& DefaultManager()
{
    // Built on first use and kept until the process ends, so a reference to it outlives later
    // installs.
    static CNoServiceManager manager;
    return manager;
}

} // namespace

IServiceManager& ServiceManager()
{
    std::lock_guard guard(g_serviceLock);
    return g_installed ? *g_installed : DefaultManager();
}

std::unique_ptr<IServiceManager> SetServiceManager(std::unique_ptr<IServiceManager> manager)
{
    std::lock_guard guard(g_serviceLock);
    // The old manager passes to the caller, so it is destroyed after the lock is released, not
    // under it.
    return std::exchange(g_installed, std::move(manager));
}

ServiceResult CNoServiceManager::Query(const std::string&, ServiceStatus&)
{
    return ServiceResult::NoSuchService;
}

ServiceResult CNoServiceManager::Start(const std::string&)
{
    return ServiceResult::NoSuchService;
}

ServiceResult CNoServiceManager::Stop(const std::string&)
{
    return ServiceResult::NoSuchService;
}

const char* ServiceResultText(ServiceResult result)
{
    switch (result) {
    case ServiceResult::Ok:
        return "ok";
    case ServiceResult::ManagerUnavailable:
        return "the service manager is not available";
    case ServiceResult::NoSuchService:
        return "no such service";
    case ServiceResult::QueryFailed:
        return "the service status cannot be read";
    case ServiceResult::Refused:
        return "the service refused the request";
    }
    // Reached only by a value outside the enum. With no default label above, a compiler can warn
    // when a new result has no text.
    return "unknown";
}

} // namespace qvsys
