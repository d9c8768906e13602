/*
 * Checks the service manager that the process shares in two states: the default one, which opens
 * but knows no service, and one that a caller has installed. ServiceManager() gives access to the
 * current manager, while SetServiceManager() swaps it and hands back the previous one, or null if
 * none was installed. The second test therefore has to remove its stub again, or later tests in
 * the same process would run against it.
 */
#include "common/sys/ServiceManager.h"

#include <gtest/gtest.h>

using namespace qvsys;

TEST(ServiceManager, DefaultManagerKnowsNoService)
{
    IServiceManager& scm = ServiceManager();
    EXPECT_EQ(scm.Open(), ServiceResult::Ok);
    ServiceStatus status;
    status.state = ServiceState::Running;
    for (const char* name : {"tinc.toorvbridge", "tinc.toorvrouter", "s7oiehsx64", ""}) {
        EXPECT_EQ(scm.Query(name, status), ServiceResult::NoSuchService) << name;
        EXPECT_EQ(scm.Start(name), ServiceResult::NoSuchService) << name;
        EXPECT_EQ(scm.Stop(name), ServiceResult::NoSuchService) << name;
    }
    EXPECT_STREQ(ServiceResultText(ServiceResult::NoSuchService), "no such service");
}

TEST(ServiceManager, InstalledManagerIsUsedUntilRemoved)
{
    struct Absent final : IServiceManager {
        ServiceResult Open() override { return ServiceResult::ManagerUnavailable; }
        ServiceResult Query(const std::string&, ServiceStatus&) override
        {
            return ServiceResult::ManagerUnavailable;
        }
        ServiceResult Start(const std::string&) override { return ServiceResult::ManagerUnavailable; }
        ServiceResult Stop(const std::string&) override { return ServiceResult::ManagerUnavailable; }
    };
    EXPECT_EQ(SetServiceManager(std::make_unique<Absent>()), nullptr);
    EXPECT_EQ(ServiceManager().Open(), ServiceResult::ManagerUnavailable);
    // Passing null removes the stub and returns it, so the result is not null this time and the
    // temporary pointer destroys it.
    EXPECT_NE(SetServiceManager(nullptr), nullptr);
    EXPECT_EQ(ServiceManager().Open(), ServiceResult::Ok);
}
