// The link window's pacing end to end against the fake platform, time moved by hand.
#include "RMLinkFixture.h"

#include "common/wire/RPFrame.h"

namespace rmtest {
namespace {

struct VersionCase {
    std::uint32_t platformVersion;
    std::int32_t localVersion;
};

class RMLinkPacingVersions : public RMLinkTest, public ::testing::WithParamInterface<VersionCase> {};

// Versions agree (or the platform reports 0): logon, heartbeat at once, register all.
TEST_P(RMLinkPacingVersions, LogonThenHeartbeatThenRegisterAllThenPeriodic)
{
    fake.SetDbVersion(GetParam().platformVersion);
    App().m_pXDb->m_nVer = GetParam().localVersion;
    // Queued while the link is down: leaves first on the new connection.
    ASSERT_EQ(wnd->RequestBoxDesc("SN-EARLY"), 0);
    Logon();
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->m_bLoggedOn == 1; }));
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->m_bRegisterPending == 0; }));
    Pace();
    EXPECT_EQ(Commands(), (Cmds{RM_CMD_BOX_DESC_GET, RM_CMD_LOGON, RM_CMD_HEARTBEAT,
                                RM_CMD_RT_REGISTER_ALL, RM_CMD_BOX_STATUS}));

    const auto frames = fake.Frames();
    auto logon = std::find_if(frames.begin(), frames.end(),
                              [](const auto& r) { return r.header.command == RM_CMD_LOGON; });
    ASSERT_NE(logon, frames.end());
    EXPECT_EQ(logon->header.subCode, 0);
    EXPECT_EQ(logon->header.value, 1u);
    ASSERT_TRUE(fake.LastLogon().has_value());
    EXPECT_EQ(fake.LastLogon()->clientKind, 3);
    EXPECT_EQ(fake.LastLogon()->account, "user");

    // The heartbeat right after the reply is exactly the 28 bytes of an empty command 1.
    auto heart = std::next(logon);
    ASSERT_NE(heart, frames.end());
    EXPECT_EQ(heart->header.command, RM_CMD_HEARTBEAT);
    EXPECT_TRUE(heart->markers == qvwire::RP_MARKERS_V1);
    const std::vector<std::uint8_t> expected = {0xEB, 0x91, 0xEB, 0x91, 0x0C, 0, 0, 0, 0x01, 0,
                                                0,    0,    0,    0,    0,    0, 0, 0, 0,    0,
                                                0xF2, 0xD4, 0x3C, 0xD0, 0xFE, 0xFE, 0xFE, 0xFE};
    EXPECT_EQ(qvwire::BuildRPFrame(heart->markers, heart->header, heart->payload.data(),
                                   static_cast<std::ptrdiff_t>(heart->payload.size())),
              expected);

    // No heartbeat of the pacing within the first 61 s; then one every 61 s.
    EXPECT_EQ(Step(60), Cmds{});
    EXPECT_EQ(Step(1), Cmds{RM_CMD_HEARTBEAT});
    EXPECT_EQ(Step(60), Cmds{});
    EXPECT_EQ(Step(1), Cmds{RM_CMD_HEARTBEAT});
    // Device status every 300 s (the first went out 122 s ago).
    EXPECT_EQ(Step(177), Cmds{RM_CMD_HEARTBEAT});
    EXPECT_EQ(Step(1), Cmds{RM_CMD_BOX_STATUS});
}

INSTANTIATE_TEST_SUITE_P(EqualOrZero, RMLinkPacingVersions,
                         ::testing::Values(VersionCase{7, 7}, VersionCase{0, 5}),
                         [](const auto& info) {
                             return "Platform" + std::to_string(info.param.platformVersion) +
                                    "Local" + std::to_string(info.param.localVersion);
                         });

TEST_F(RMLinkTest, VersionsDifferAskForTheListEvery180sThenRegister)
{
    fake.SetDbVersion(9);
    App().m_pXDb->m_nVer = 7;
    fake.RegisterHandler(RM_CMD_BOX_LIST, [](qvpeers::ConnId, const qvwire::CRPFrame&) {
        return true; // not answered for now
    });
    Logon();
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->m_bLoggedOn == 1; }));
    EXPECT_EQ(wnd->m_bVersionsDiffer, 1);
    Pace();
    EXPECT_EQ(Commands(), (Cmds{RM_CMD_LOGON, RM_CMD_HEARTBEAT, RM_CMD_BOX_LIST}));
    EXPECT_EQ(LogCount("-->Recv: Notify LDbVer=7 RDbVer=9"), 1u);

    // Neither status nor heartbeat while they differ; the list again after 180 s.
    EXPECT_EQ(Step(179), Cmds{});
    EXPECT_EQ(Step(1), Cmds{RM_CMD_BOX_LIST});

    // Once the list is answered, the registration of all gateways follows at once.
    fake.RegisterHandler(RM_CMD_BOX_LIST, {});
    EXPECT_EQ(Step(180), Cmds{RM_CMD_BOX_LIST});
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->m_bRegisterPending == 0; }));
    Pace();
    EXPECT_EQ(Commands(), (Cmds{RM_CMD_RT_REGISTER_ALL, RM_CMD_BOX_STATUS, RM_CMD_HEARTBEAT}));
}

TEST_F(RMLinkTest, UnansweredRegistrationRepeatsEvery30s)
{
    fake.RegisterHandler(RM_CMD_RT_REGISTER_ALL,
                         [](qvpeers::ConnId, const qvwire::CRPFrame&) { return true; });
    Logon();
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->m_bLoggedOn == 1; }));
    Pace();
    EXPECT_EQ(Commands(), (Cmds{RM_CMD_LOGON, RM_CMD_HEARTBEAT, RM_CMD_RT_REGISTER_ALL}));
    EXPECT_EQ(Step(29), Cmds{});
    EXPECT_EQ(Step(1), Cmds{RM_CMD_RT_REGISTER_ALL});
}

TEST_F(RMLinkTest, FollowModeSkipsRegistration)
{
    App().m_nRegistMode = 2;
    Logon();
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->m_bLoggedOn == 1; }));
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->m_bRegisterPending == 0; }));
    Pace();
    EXPECT_EQ(Commands(), (Cmds{RM_CMD_LOGON, RM_CMD_HEARTBEAT, RM_CMD_BOX_STATUS}));
    // In two steps: one jump of 300 s would be a silence the link may close as idle.
    EXPECT_EQ(Step(180), Cmds{RM_CMD_HEARTBEAT});
    EXPECT_EQ(Step(120), (Cmds{RM_CMD_BOX_STATUS, RM_CMD_HEARTBEAT}));
}

TEST_F(RMLinkTest, RefusedLogonIsRepeatedEvery30s)
{
    qvpeers::FakeLogonReply refusal;
    refusal.error = qvpeers::kLogonErrBadAccount;
    fake.SetLogonReply(refusal);
    Logon();
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->commands.size() >= 1; }));
    EXPECT_EQ(wnd->m_bLoggedOn, 0);
    EXPECT_EQ(Commands(), (Cmds{RM_CMD_LOGON, RM_CMD_HEARTBEAT}));
    EXPECT_EQ(Step(29), Cmds{});
    EXPECT_EQ(Step(1), Cmds{RM_CMD_LOGON});
    EXPECT_EQ(LogCount("请求登录"), 2u);
}

} // namespace
} // namespace rmtest
