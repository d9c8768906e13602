#pragma once
// The stand-in for the Windows Service Control Manager. The services the programs pause
// (the engineering tool's online service, the VPN services) do not exist on Linux, so the
// default manager opens but knows no service: every query, start and stop reports
// NoSuchService and callers take their own "cannot open the service" path. Tests install a
// scripted manager to drive the callers' other paths. Never a success that did not happen.
#include <cstdint>
#include <memory>
#include <string>

namespace qvsys {

// The service states of the Windows interface, same values.
enum class ServiceState : std::uint32_t {
    Stopped = 1,
    StartPending = 2,
    StopPending = 3,
    Running = 4,
    ContinuePending = 5,
    PausePending = 6,
    Paused = 7,
};

enum class ServiceResult {
    Ok,
    ManagerUnavailable, // the manager itself cannot be opened
    NoSuchService,      // the service cannot be opened
    QueryFailed,        // its status cannot be read
    Refused,            // the start or stop control was refused
};

struct ServiceStatus {
    ServiceState state = ServiceState::Stopped;
    std::uint32_t waitHintMs = 0; // how long the service says its pending state may last
};

class IServiceManager {
public:
    virtual ~IServiceManager() = default;
    // Whether the manager can be opened at all.
    virtual ServiceResult Open() = 0;
    virtual ServiceResult Query(const std::string& name, ServiceStatus& status) = 0;
    virtual ServiceResult Start(const std::string& name) = 0;
    virtual ServiceResult Stop(const std::string& name) = 0;
};

// The manager in use: the default one unless another was installed.
IServiceManager& ServiceManager();
// Installs a manager (null puts the default back) and returns the previous installed one.
// Install before callers run: a reference from ServiceManager() dies with its manager.
std::unique_ptr<IServiceManager> SetServiceManager(std::unique_ptr<IServiceManager> manager);

// The default: an open manager without any service.
class CNoServiceManager final : public IServiceManager {
public:
    ServiceResult Open() override { return ServiceResult::Ok; }
    ServiceResult Query(const std::string&, ServiceStatus&) override;
    ServiceResult Start(const std::string&) override;
    ServiceResult Stop(const std::string&) override;
};

const char* ServiceResultText(ServiceResult result);

} // namespace qvsys
