// The start-up step every program shares: one instance per user, whose second start brings
// the first one's window forward (only from the same folder).
#include "common/sys/MsgTarget.h"
#include "common/sys/WindowRegistry.h"
#include "common/ui/ProgramStartUp.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <stdlib.h>

namespace fs = std::filesystem;
using qvui::CProgramStartUp;

namespace {

class Window : public qvsys::CMsgTarget {
public:
    void OnMessage(std::uint32_t, qvsys::WPARAM, qvsys::LPARAM) override {}
};

class ProgramStartUpTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("QV_RUNTIME_DIR", (m_temp.path() / "run").c_str(), 1); }
    void TearDown() override { unsetenv("QV_RUNTIME_DIR"); }
    qvtest::TempDir m_temp;
};

} // namespace

TEST_F(ProgramStartUpTest, SecondStartBringsTheFirstWindowForwardFromTheSameFolderOnly)
{
    const fs::path folder = m_temp.path() / "prog";
    CProgramStartUp first("QV_TEST_PROGRAM", qvsys::kTagConsole);
    ASSERT_TRUE(first.CheckSingleInstance(folder));
    EXPECT_TRUE(first.IsFirstInstance());
    EXPECT_EQ(first.MainWndProp(), qvsys::MainWndPropName(folder, qvsys::kTagConsole));

    Window wnd;
    int fronts = 0;
    qvsys::CWindowRegistry registry;
    ASSERT_TRUE(registry.Register(first.MainWndProp(), wnd, [&] { ++fronts; }));

    CProgramStartUp elsewhere("QV_TEST_PROGRAM", qvsys::kTagConsole);
    EXPECT_FALSE(elsewhere.CheckSingleInstance(m_temp.path() / "other"));
    EXPECT_FALSE(elsewhere.IsFirstInstance());

    CProgramStartUp second("QV_TEST_PROGRAM", qvsys::kTagConsole);
    EXPECT_FALSE(second.CheckSingleInstance(folder));
    ASSERT_TRUE(qvtest::WaitFor([&] { return fronts == 1; }));
    EXPECT_EQ(fronts, 1); // the start from the other folder brought nothing forward
}
