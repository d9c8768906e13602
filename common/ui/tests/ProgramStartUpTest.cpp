// The start-up step every program shares: one instance per user, whose second start brings
// the first one's window forward (only from the same folder), and the exit code of a start
// that failed.
#include "common/sys/MsgTarget.h"
#include "common/sys/WindowRegistry.h"
#include "common/ui/ProgramStartUp.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <stdlib.h>

#include <string>
#include <vector>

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

namespace {

// An application object whose start fails (or not) and then ends through the message loop's
// quit(), as a program's orderly exit does.
struct QuittingApp {
    CProgramStartUp startUp{"QV_TEST_QUITTING", qvsys::kTagConsole};
    std::vector<std::string> failures;
    bool InitInstance()
    {
        for (const std::string& why : failures)
            startUp.FailStart(why);
        QTimer::singleShot(0, [] { QCoreApplication::quit(); });
        return true;
    }
    bool IsShutDown() const { return false; }
    void EndOnSignal() {}
    int ExitInstance() { return ExitCode(); }
    int ExitCode() const { return startUp.ExitCode(); }
};

} // namespace

// A failed start keeps its exit code through quit(), which leaves the loop with 0, and says why
// in one line: the first reason, its line breaks made blanks.
TEST_F(ProgramStartUpTest, AFailedStartEndsWithItsCodeAndOneLineThroughTheMessageLoop)
{
    const std::string program = QCoreApplication::applicationName().toStdString();
    const struct {
        std::vector<std::string> failures;
        int code;
        std::string err;
    } cases[] = {
        {{}, 0, ""},
        {{"the logon failed:\r\nrefused", "later"}, qvui::kStartFailed, program + ": the logon failed:  refused\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        QuittingApp app;
        app.failures = c.failures;
        testing::internal::CaptureStderr();
        const int code = qvui::RunProgram(app);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
        EXPECT_EQ(code, c.code);
    }
}
