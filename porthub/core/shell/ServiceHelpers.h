#pragma once
// Stop and start an operating-system service around a channel's run (the engineering tool's
// online service, the VPN services), over qvsys::ServiceManager(). Each returns 1 for
// success and 0 for failure and blocks the caller while it waits for the service. Where no
// such service exists (Linux) the stop and start report failure, and StopServiceIfPresent
// counts the missing service as stopped.
#include <cstdint>
#include <functional>
#include <string>

namespace qvporthub {

std::int32_t StopServiceByName(const std::string& name);
std::int32_t StopServiceIfPresent(const std::string& name);
std::int32_t StartServiceByName(const std::string& name);

// The waits between status queries (500 ms, 1000 ms, the service's wait hint). Tests
// install one that records the waits instead of sleeping; empty puts the real sleep back.
using ServiceSleepFn = std::function<void(std::uint32_t ms)>;
ServiceSleepFn SetServiceSleep(ServiceSleepFn fn);

} // namespace qvporthub
