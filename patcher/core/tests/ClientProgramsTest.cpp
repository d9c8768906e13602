// Closing the client programs of the program folder, with real child processes standing in
// for the bridge (exits on the exit request) and the port-mapping program (ignores it).
#include "common/sys/Process.h"
#include "common/sys/ScriptedMessageBoxes.h"
#include "common/sys/WindowRegistry.h"
#include "patcher/core/ClientPrograms.h"
#include "tests/support/BuiltFile.h"
#include "tests/support/TestSupport.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <fstream>

using namespace qvpatcher;
namespace fs = std::filesystem;

namespace {

class ClientProgramsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("QV_RUNTIME_DIR", (temp.path() / "run").c_str(), 1);
        app = temp.path() / "app";
        fs::create_directories(app);
    }
    void TearDown() override
    {
        for (pid_t pid : children)
            qvsys::TerminateProcess(pid, std::chrono::milliseconds(0), std::chrono::seconds(5));
        unsetenv("QV_RUNTIME_DIR");
    }

    // Starts a client as folder/exe with its window under the tag's property name.
    pid_t StartClient(bool ignoreExit, const fs::path& folder, const char* exe, const char* tag)
    {
        fs::create_directories(folder);
        const fs::path file = folder / exe;
        fs::copy_file(QV_WINDOW_OWNER, file, fs::copy_options::overwrite_existing);
        const fs::path out = temp.path() / (folder.filename().string() + "_" + exe);
        fs::create_directories(out);
        std::vector<std::string> args = {qvsys::MainWndPropName(folder, tag), out.string()};
        if (ignoreExit)
            args.push_back("--ignore-exit");
        const pid_t pid = qvsys::StartProcess(file, args);
        EXPECT_GT(pid, 0);
        children.push_back(pid);
        EXPECT_TRUE(qvtest::WaitFor([&] { return fs::exists(out / "ready"); }));
        return pid;
    }
    std::string Log(const fs::path& folder, const char* exe) const
    {
        return qvtest::ReadFileBytes(temp.path() / (folder.filename().string() + "_" + exe) / "log");
    }

    qvtest::TempDir temp;
    fs::path app;
    std::vector<pid_t> children;
};

TEST_F(ClientProgramsTest, NoClientRunningMeansNoQuestion)
{
    qvsys::CScriptedMessageBoxes boxes({qvsys::IDYES});
    // The same program in another folder is not ours.
    StartClient(false, temp.path() / "other", "QVFieldGate", qvsys::kTagFieldGate);
    EXPECT_EQ(0, CloseClientPrograms(app, nullptr));
    EXPECT_EQ(0u, boxes.Count());
    EXPECT_EQ("", Log(temp.path() / "other", "QVFieldGate"));
    EXPECT_FALSE(IsConsoleRunning());
}

TEST_F(ClientProgramsTest, AnsweringNoClosesNothing)
{
    const pid_t bridge = StartClient(false, app, "QVFieldGate", qvsys::kTagFieldGate);
    qvsys::CScriptedMessageBoxes boxes({qvsys::IDNO});
    EXPECT_EQ(1, CloseClientPrograms(app, nullptr));
    ASSERT_EQ(1u, boxes.Count());
    EXPECT_EQ("是否关闭所有运行软件后进行下载更新?", boxes.Asked()[0].text);
    EXPECT_EQ("提示", boxes.Asked()[0].caption);
    EXPECT_EQ(qvsys::MB_YESNO, boxes.Asked()[0].type & qvsys::MB_TYPEMASK);
    EXPECT_TRUE(qvsys::IsProcessAlive(bridge));
    EXPECT_EQ("", Log(app, "QVFieldGate"));
}

TEST_F(ClientProgramsTest, TheOneThatExitsIsNotKilledTheOtherIsAfterItsRounds)
{
    const pid_t bridge = StartClient(false, app, "QVFieldGate", qvsys::kTagFieldGate);
    const pid_t hub = StartClient(true, app, "QVPortHub", qvsys::kTagPortHub);
    const pid_t elsewhere = StartClient(true, temp.path() / "other", "QVPortHub", qvsys::kTagPortHub);
    qvsys::CScriptedMessageBoxes boxes({qvsys::IDYES});
    int rounds = 0;
    EXPECT_EQ(0, CloseClientPrograms(app, nullptr, [&](std::chrono::milliseconds ms) {
                  EXPECT_EQ(500, ms.count());
                  ++rounds;
                  std::this_thread::sleep_for(ms);
              }));
    EXPECT_EQ(1u, boxes.Count());
    // The bridge got the request and ended on its own.
    EXPECT_EQ(0u, Log(app, "QVFieldGate").find("msg 1468 0 0 1\n"));
    ASSERT_TRUE(qvsys::WaitProcessEnd(bridge, qvtest::Patient(qvtest::kWaitLimit)));
    const int bridgeStatus = qvsys::ChildExitStatus(bridge);
    EXPECT_TRUE(WIFEXITED(bridgeStatus) && WEXITSTATUS(bridgeStatus) == 0) << bridgeStatus;
    // The port-mapping program was asked once and then in each of its 10 rounds, then ended.
    std::string expected;
    for (int i = 0; i < 11; ++i)
        expected += "msg 1468 0 0 1\n";
    EXPECT_EQ(expected, Log(app, "QVPortHub"));
    ASSERT_TRUE(qvsys::WaitProcessEnd(hub, qvtest::Patient(qvtest::kWaitLimit)));
    EXPECT_TRUE(WIFSIGNALED(qvsys::ChildExitStatus(hub)));
    EXPECT_LE(10, rounds);
    // The copy in another folder was neither asked nor ended.
    EXPECT_TRUE(qvsys::IsProcessAlive(elsewhere));
    EXPECT_EQ("", Log(temp.path() / "other", "QVPortHub"));
}

} // namespace
