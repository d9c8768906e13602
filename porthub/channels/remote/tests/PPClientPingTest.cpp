// The gateway ping's pacing and reports on a fake clock with a scripted echo, the Siemens
// restart after the first answer, the real echo's texts, and the settings dialog.
#include "common/sys/FakeClock.h"
#include "common/sys/IcmpEcho.h"
#include "common/sys/ScriptedMessageBoxes.h"
#include "common/sys/ServiceManager.h"
#include "common/text/qt/QtText.h"
#include "porthub/channels/remote/PPClientSetDlg.h"
#include "porthub/channels/remote/PPClientThreadPing.h"
#include "porthub/core/model/ModulePPClient.h"
#include "tests/support/HeldNames.h"
#include "tests/support/TestSupport.h"

#include <QLineEdit>

#include <gtest/gtest.h>

#include <mutex>
#include <stop_token>
#include <thread>

namespace qvporthub {
namespace {

std::atomic<int> g_answer{0};
std::atomic<int> g_pings{0};
std::mutex g_targetLock;
std::string g_lastTarget;

int ScriptedPing(const std::string& target, std::string& text, std::stop_token)
{
    {
        std::lock_guard guard(g_targetLock);
        g_lastTarget = target;
    }
    ++g_pings;
    text = g_answer == 0 ? "Reply From:10.0.0.1" : "Err: Timeout";
    return g_answer.load();
}

struct TResults : IPPPingOwner {
    void QueuePingResult(std::int32_t kind, const std::string& text) override
    {
        std::lock_guard guard(lock);
        results.emplace_back(kind, text);
    }
    std::vector<std::pair<int, std::string>> Get()
    {
        std::lock_guard guard(lock);
        return results;
    }
    std::mutex lock;
    std::vector<std::pair<int, std::string>> results;
};

// A service manager whose services run; starting one counts as started.
struct TRunningServices : qvsys::IServiceManager {
    qvsys::ServiceResult Open() override { return qvsys::ServiceResult::Ok; }
    qvsys::ServiceResult Query(const std::string&, qvsys::ServiceStatus& s) override
    {
        s.state = qvsys::ServiceState::Running;
        ++queries;
        return qvsys::ServiceResult::Ok;
    }
    qvsys::ServiceResult Start(const std::string&) override { return qvsys::ServiceResult::Ok; }
    qvsys::ServiceResult Stop(const std::string&) override { return qvsys::ServiceResult::Ok; }
    std::atomic<int> queries{0};
};

class PPPing : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_answer = 0;
        g_pings = 0;
        ping.SetPingFunction(&ScriptedPing);
        ping.Start();
    }
    void Advance(int seconds)
    {
        clock.AdvanceSeconds(static_cast<std::uint64_t>(seconds));
        ping.Wake();
    }
    // Moves the clock a second at a time until the ping count reaches n; the seconds taken.
    // Each second waits for the thread to have looked at that second, however slowly it runs.
    int SecondsUntilPings(int n)
    {
        int seconds = 0;
        while (g_pings.load() < n && seconds < 100) {
            clock.AdvanceSeconds(1);
            const std::uint64_t wake = ping.Wake();
            ++seconds;
            if (!qvtest::WaitFor([&] { return ping.WakesSeen() >= wake; }))
                return -1;
        }
        return seconds;
    }

    qvsys::CFakeClock clock;
    qvsys::CScopedClock scoped{clock};
    TResults owner;
    CPPClientThreadPing ping{&owner};
};

TEST_F(PPPing, PacesSixThirtyAndFiveSeconds)
{
    ping.SetTarget("10.0.0.1");
    EXPECT_TRUE(ping.TargetChanged());
    ping.SetActive(true);
    EXPECT_EQ(SecondsUntilPings(1), 6);
    EXPECT_EQ(SecondsUntilPings(2), 30);
    g_answer = -5;
    EXPECT_EQ(SecondsUntilPings(3), 30);
    EXPECT_EQ(SecondsUntilPings(4), 5);
    ASSERT_TRUE(qvtest::WaitFor([&] { return owner.Get().size() == 4; }));
    auto results = owner.Get();
    EXPECT_EQ(results[0].first, 1);
    EXPECT_EQ(results[2], (std::pair<int, std::string>{0, "Err: Timeout"}));
    // The same target again is no change; deactivated, nothing is sent.
    ping.SetTarget("10.0.0.1");
    EXPECT_FALSE(ping.TargetChanged());
    ping.SetActive(false);
    Advance(60);
    EXPECT_FALSE(qvtest::WaitFor([&] { return g_pings.load() > 4; }, std::chrono::milliseconds(100)));
}

TEST_F(PPPing, EmptyTargetSendsNothingAndRestartComesOnce)
{
    ping.SetActive(true);
    Advance(6);
    EXPECT_FALSE(qvtest::WaitFor([&] { return g_pings.load() > 0; }, std::chrono::milliseconds(100)));
    auto services = std::make_unique<TRunningServices>();
    TRunningServices& scm = *services;
    qvsys::SetServiceManager(std::move(services));
    ping.SetTarget("gw");
    ping.SetS7Restart(true);
    ping.SetActive(true);
    EXPECT_EQ(SecondsUntilPings(1), 6);
    ASSERT_TRUE(qvtest::WaitFor([&] { return owner.Get().size() == 2; }));
    EXPECT_EQ(owner.Get()[1], (std::pair<int, std::string>{5, "S7服务恢复运行"}));
    EXPECT_EQ(SecondsUntilPings(2), 30);
    ping.Stop();
    EXPECT_EQ(owner.Get().size(), 3u);
    EXPECT_GE(scm.queries.load(), 1);
    qvsys::SetServiceManager(nullptr);
}

TEST(PPPingEcho, TextsOfTheRealEcho)
{
    std::string text;
    // A name is looked up as the ping thread does it, off the window's thread.
    std::thread([&] { EXPECT_EQ(CPPClientThreadPing::Ping("no.such.host.invalid", text), -2); }).join();
    EXPECT_EQ(text, "Err: -2");
    const std::string notAvailable = std::string("Err: -1\r\n") + CPPClientThreadPing::kIcmpNotAvailable;
    const int r = CPPClientThreadPing::Ping("127.0.0.1", text);
    // Where the kernel allows ICMP sockets (or raw ones, to root) the loopback answers;
    // elsewhere "not available", with the reason on a line of its own.
    if (r == 0)
        EXPECT_EQ(text.rfind("Reply From:127.0.0.1 Time:", 0), 0u) << text;
    else
        EXPECT_EQ(text, notAvailable);
    {
        const auto refuse = [](int, int, int) {
            errno = EACCES;
            return -1;
        };
        const auto previous = qvsys::CIcmpEcho::SetSocketOpener(refuse);
        EXPECT_EQ(CPPClientThreadPing::Ping("127.0.0.1", text), -1);
        qvsys::CIcmpEcho::SetSocketOpener(previous);
        EXPECT_EQ(text, notAvailable);
    }
    EXPECT_STREQ(CPPClientThreadPing::StatusName(11010), "TIMEOUT");
    EXPECT_STREQ(CPPClientThreadPing::StatusName(11018), "BAD DESTINATION");
    EXPECT_STREQ(CPPClientThreadPing::StatusName(11050), "");
}

// A gateway given by a name whose lookup is never answered: the stop ends the thread at once,
// and the attempt it cut short reports nothing.
TEST(PPPingStop, DoesNotWaitForTheGatewaysName)
{
    qvtest::CHeldNames names({{"gw.plant", "127.0.0.1"}}, true);
    qvsys::CFakeClock clock;
    qvsys::CScopedClock scoped{clock};
    TResults owner;
    CPPClientThreadPing ping{&owner};
    ping.Start();
    ping.SetTarget("gw.plant");
    ping.SetActive(true);
    clock.AdvanceSeconds(CPPClientThreadPing::kActivatedInterval);
    ping.Wake();
    ASSERT_TRUE(qvtest::WaitFor([&] { return names.Waiting() == 1; }));
    ping.Stop();
    EXPECT_FALSE(ping.IsRunning());
    EXPECT_EQ(names.Waiting(), 1);
    EXPECT_TRUE(owner.Get().empty());
}

TEST(PPClientSetDlg, RefusesBlankSnAndReadOnlyStoresNothing)
{
    CModulePPClient module(nullptr);
    module.m_strBoxSn = "OLD";
    qvsys::CScriptedMessageBoxes boxes;
    CPPClientSetDlg dlg(false, module);
    dlg.Edit(CPPClientSetDlg::kIdSn)->setText(QStringLiteral("   "));
    dlg.accept();
    EXPECT_EQ(boxes.LastText(), "请选择设备!");
    EXPECT_EQ(dlg.result(), 0);
    dlg.Edit(CPPClientSetDlg::kIdSn)->setText(QStringLiteral(" NEW "));
    dlg.Edit(CPPClientSetDlg::kIdName)->setText(qvtext::GbkToQString("名"));
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(module.m_strBoxSn, "NEW");
    EXPECT_EQ(module.m_strBoxName, "名");

    CPPClientSetDlg running(true, module);
    running.Edit(CPPClientSetDlg::kIdSn)->setText(QStringLiteral("OTHER"));
    running.accept();
    EXPECT_EQ(running.result(), QDialog::Accepted);
    EXPECT_EQ(module.m_strBoxSn, "NEW");
}

} // namespace
} // namespace qvporthub
