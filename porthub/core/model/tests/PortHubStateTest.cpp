/*
 * Pins the start values of the program state, the order in which it hands out servers, and the
 * swapping of the instance that PortHubApp returns. Each test builds its own state on the stack,
 * so the install test has to take its object out again before it goes out of scope.
 */
#include <gtest/gtest.h>

#include "porthub/core/model/PortHubState.h"

using namespace qvporthub;

TEST(PortHubState, NextServerRoundRobinInEditionTwo)
{
    CPortHubState state;
    EXPECT_EQ(&state.m_platformServer, state.NextServer());   // edition 0
    state.m_nEdition = 1;
    EXPECT_EQ(&state.m_platformServer, state.NextServer());

    state.m_nEdition = 2;
    // Edition 2 draws on the added list alone: while it is empty the result is null, not the
    // platform server.
    EXPECT_EQ(nullptr, state.NextServer());
    state.AddServer({"s1", 1});
    state.AddServer({"s2", 2});
    state.AddServer({"s3", 3});
    std::vector<std::string> order;
    // Seven calls over three servers wrap twice, so the last one lands on s1 again.
    for (int i = 0; i < 7; ++i)
        order.push_back(state.NextServer()->m_strHost);
    EXPECT_EQ((std::vector<std::string>{"s1", "s2", "s3", "s1", "s2", "s3", "s1"}), order);

    state.ClearServerList();
    EXPECT_EQ(nullptr, state.NextServer());
    state.AddServer({"n1", 1});
    EXPECT_EQ("n1", state.NextServer()->m_strHost);
}

TEST(PortHubState, Defaults)
{
    CPortHubState state;
    EXPECT_EQ("1.0.0.1", CPortHubState::VersionText());
    EXPECT_EQ(6181, state.m_platformServer.m_nPort);
    EXPECT_EQ(5192, state.m_nPnPPort);
    EXPECT_EQ(64, state.m_nPackThreshold);
    ASSERT_EQ(16u, state.m_scrambleKey.size());
    EXPECT_EQ(std::string(CPortHubState::kDefaultScrambleKeyText, 16),
              std::string(state.m_scrambleKey.begin(), state.m_scrambleKey.end()));
    // Five characters are followed by eleven zero bytes: nothing of the longer default text may
    // remain.
    state.SetScrambleKeyText("short");
    EXPECT_EQ(std::string("short\0\0\0\0\0\0\0\0\0\0\0", 16),
              std::string(state.m_scrambleKey.begin(), state.m_scrambleKey.end()));
    ASSERT_EQ(17u, state.m_baudRates.size());
    EXPECT_EQ("921600", state.m_baudRates.back().m_strText);
    EXPECT_EQ(921600, state.m_baudRates.back().m_nValue);
    ASSERT_EQ(5u, state.m_parities.size());
    EXPECT_EQ("置1", state.m_parities[3].m_strText);
    // The value is a code, not the number shown: 1 goes with the text 1.5, while a baud rate
    // carries the rate itself.
    EXPECT_EQ(1, state.m_stopBits[1].m_nValue);
    EXPECT_EQ("1.5", state.m_stopBits[1].m_strText);
    state.SetExeDir("/opt/qv");
    EXPECT_EQ(std::filesystem::path("/opt/qv/PHProject"), state.m_strProjectDir);
    EXPECT_TRUE(state.m_pXDb && state.m_pModuleMgr && state.m_pLogMgr && state.m_pAutoRun &&
                state.m_pDaemonLink);
}

TEST(PortHubState, InstallReplacesTheBuiltInState)
{
    CPortHubState mine;
    InstallPortHubApp(&mine);
    EXPECT_EQ(&mine, &PortHubApp());
    // Null ends the use of the local object, which is about to be destroyed.
    InstallPortHubApp(nullptr);
    EXPECT_NE(&mine, &PortHubApp());
}
