// The service helpers over the service manager: "not available" on this system through
// each function's own path, and the wait sequences against a scripted manager.
#include "porthub/core/shell/ServiceHelpers.h"

#include "common/sys/ServiceManager.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace qvporthub {
namespace {

using qvsys::ServiceResult;
using qvsys::ServiceState;
using qvsys::ServiceStatus;

// A manager answering queries from a script (the last answer repeats).
class CScriptedServices : public qvsys::IServiceManager {
public:
    // The result each call reports is preset here by a test before it runs a helper.
    ServiceResult open = ServiceResult::Ok;
    // Must hold at least one entry before Query is called, because front() on an empty deque is
    // undefined.
    std::deque<std::pair<ServiceResult, ServiceStatus>> queries;
    ServiceResult control = ServiceResult::Ok;
    int starts = 0;
    int stops = 0;

    ServiceResult Open() override { return open; }
    ServiceResult Query(const std::string&, ServiceStatus& status) override
    {
        auto answer = queries.front();
        // The last entry stays in place so a polling loop cannot run the script dry: with
        // {Running, StopPending 700} the first query says Running and each later one says
        // StopPending.
        if (queries.size() > 1)
            queries.pop_front();
        // A failed query leaves the caller's status untouched, so only the result code tells it
        // what happened.
        if (answer.first == ServiceResult::Ok)
            status = answer.second;
        return answer.first;
    }
    ServiceResult Start(const std::string&) override { ++starts; return control; }
    ServiceResult Stop(const std::string&) override { ++stops; return control; }
};

std::pair<ServiceResult, ServiceStatus> Is(ServiceState state, std::uint32_t hint = 0)
{
    return {ServiceResult::Ok, ServiceStatus{state, hint}};
}
const std::pair<ServiceResult, ServiceStatus> kFails{ServiceResult::QueryFailed, {}};
const std::pair<ServiceResult, ServiceStatus> kMissing{ServiceResult::NoSuchService, {}};

class ServiceHelpersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The recorder replaces real waiting, so the sequences run at once and the requested
        // milliseconds can be compared. It captures the fixture, so it must be removed before the
        // fixture goes away.
        SetServiceSleep([this](std::uint32_t ms) { sleeps.push_back(ms); });
    }
    void TearDown() override
    {
        SetServiceSleep({});
        qvsys::SetServiceManager(nullptr);
    }
    // Hands a fresh manager to the helpers and returns a reference for scripting it. Ownership
    // moves to SetServiceManager, so use the reference only until the next Install or TearDown.
    CScriptedServices& Install()
    {
        auto scm = std::make_unique<CScriptedServices>();
        // Taken before the move, since scm is null afterwards.
        CScriptedServices& ref = *scm;
        qvsys::SetServiceManager(std::move(scm));
        return ref;
    }
    std::vector<std::uint32_t> sleeps;
};

TEST_F(ServiceHelpersTest, NoServicesOnThisSystem)
{
    EXPECT_EQ(StopServiceByName("s7oiehsx"), 0);
    EXPECT_EQ(StartServiceByName("s7oiehsx"), 0);
    EXPECT_EQ(StopServiceIfPresent("tinc.toorvbridge"), 1);   // absent counts as stopped
    EXPECT_TRUE(sleeps.empty());
}

TEST_F(ServiceHelpersTest, ManagerThatCannotOpenFailsAll)
{
    // The query script stays empty here, so the helpers must give up after the failed open without
    // asking for a status. StopServiceIfPresent fails too: its tolerance covers the service, not
    // the manager.
    Install().open = ServiceResult::ManagerUnavailable;
    EXPECT_EQ(StopServiceByName("a"), 0);
    EXPECT_EQ(StopServiceIfPresent("a"), 0);
    EXPECT_EQ(StartServiceByName("a"), 0);
}

TEST_F(ServiceHelpersTest, AlreadyInTheWantedStateSendsNothing)
{
    CScriptedServices& scm = Install();
    // One entry serves both stop calls because the last answer repeats.
    scm.queries = {Is(ServiceState::Stopped)};
    EXPECT_EQ(StopServiceByName("a"), 1);
    EXPECT_EQ(StopServiceIfPresent("a"), 1);
    scm.queries = {Is(ServiceState::Running)};
    EXPECT_EQ(StartServiceByName("a"), 1);
    EXPECT_EQ(scm.stops + scm.starts, 0);
    EXPECT_TRUE(sleeps.empty());
}

// Traces "stopped after hint": the service is Running, the stop is sent, and the next query says
// StopPending. Waits of 500 and 1000 follow, each with a new query. The third wait takes the hint
// of the latest answer, 2500 rather than the earlier 3000, and the query after it decides the
// result. A failed query right after an accepted stop counts as success, with no wait.
TEST_F(ServiceHelpersTest, StopSequence)
{
    struct Case {
        const char* what;
        std::vector<std::pair<ServiceResult, ServiceStatus>> script;
        ServiceResult control;
        int result;
        std::vector<std::uint32_t> waits;
    } cases[] = {
        {"refused", {Is(ServiceState::Running)}, ServiceResult::Refused, 0, {}},
        {"query after control fails", {Is(ServiceState::Running), kFails}, ServiceResult::Ok, 1, {}},
        {"stopped after 500", {Is(ServiceState::Running), Is(ServiceState::StopPending, 3000),
                               Is(ServiceState::Stopped)}, ServiceResult::Ok, 1, {500}},
        {"stopped after hint", {Is(ServiceState::Running), Is(ServiceState::StopPending, 3000),
                                Is(ServiceState::StopPending, 3000), Is(ServiceState::StopPending, 2500),
                                Is(ServiceState::Stopped)}, ServiceResult::Ok, 1, {500, 1000, 2500}},
        {"never stops", {Is(ServiceState::Running), Is(ServiceState::StopPending, 700)},
         ServiceResult::Ok, 0, {500, 1000, 700}},
    };
    for (const Case& c : cases) {
        // A new manager for each case starts the stop counter at zero; the recorded waits belong
        // to the fixture and are cleared separately.
        CScriptedServices& scm = Install();
        scm.queries.assign(c.script.begin(), c.script.end());
        scm.control = c.control;
        sleeps.clear();
        EXPECT_EQ(StopServiceByName("a"), c.result) << c.what;
        EXPECT_EQ(scm.stops, 1) << c.what;
        EXPECT_EQ(sleeps, c.waits) << c.what;
    }
}

// StopServiceByName reports failure when the first query gives no status, while
// StopServiceIfPresent takes both answers as success.
TEST_F(ServiceHelpersTest, MissingOrUnreadableServiceDiffersBetweenTheStops)
{
    for (auto answer : {kMissing, kFails}) {
        Install().queries = {answer};
        EXPECT_EQ(StopServiceByName("a"), 0);
        EXPECT_EQ(StopServiceIfPresent("a"), 1);
        EXPECT_EQ(StartServiceByName("a"), 0);
    }
}

// Starting waits at most twice. After 500 a StartPending answer already counts as success. Any
// other state seen there, such as Stopped with hint 800, leads to one more wait of that hint, and
// then only Running succeeds in these cases. In the last case the repeated Stopped answer after
// 400 gives 0.
TEST_F(ServiceHelpersTest, StartSequence)
{
    struct Case {
        const char* what;
        std::vector<std::pair<ServiceResult, ServiceStatus>> script;
        ServiceResult control;
        int result;
        std::vector<std::uint32_t> waits;
    } cases[] = {
        {"refused", {Is(ServiceState::Stopped)}, ServiceResult::Refused, 0, {}},
        {"query after start fails", {Is(ServiceState::Stopped), kFails}, ServiceResult::Ok, 1, {}},
        {"pending at 500 counts", {Is(ServiceState::Stopped), Is(ServiceState::StartPending, 900),
                                   Is(ServiceState::StartPending, 900)}, ServiceResult::Ok, 1, {500}},
        {"running after hint", {Is(ServiceState::Stopped), Is(ServiceState::StartPending, 900),
                                Is(ServiceState::Stopped, 800), Is(ServiceState::Running)},
         ServiceResult::Ok, 1, {500, 800}},
        {"not running after hint", {Is(ServiceState::Stopped), Is(ServiceState::StartPending, 900),
                                    Is(ServiceState::Stopped, 400)}, ServiceResult::Ok, 0, {500, 400}},
    };
    for (const Case& c : cases) {
        CScriptedServices& scm = Install();
        scm.queries.assign(c.script.begin(), c.script.end());
        scm.control = c.control;
        sleeps.clear();
        EXPECT_EQ(StartServiceByName("a"), c.result) << c.what;
        EXPECT_EQ(scm.starts, 1) << c.what;
        EXPECT_EQ(sleeps, c.waits) << c.what;
    }
}

} // namespace
} // namespace qvporthub
