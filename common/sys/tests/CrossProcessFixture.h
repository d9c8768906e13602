#pragma once
// Fixture of the cross-process tests: a private runtime folder (QV_RUNTIME_DIR) that the
// child programs inherit, the helper programs built beside the test binary, and children
// that are killed however a test ends.
#include "common/sys/Process.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

class CrossProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_runtime = m_temp.path() / "run";
        setenv("QV_RUNTIME_DIR", m_runtime.c_str(), 1);
    }

    void TearDown() override
    {
        for (pid_t pid : m_children)
            qvsys::TerminateProcess(pid, std::chrono::milliseconds(0), std::chrono::seconds(5));
        unsetenv("QV_RUNTIME_DIR");
    }

    static std::filesystem::path Helper(const std::string& name) { return qvtest::TestBinaryDir() / name; }

    pid_t StartChild(const std::string& helper, const std::vector<std::string>& args,
                     const std::filesystem::path& workDir = {})
    {
        const pid_t pid = qvsys::StartProcess(Helper(helper), args, workDir.empty() ? m_temp.path() : workDir);
        if (pid > 0)
            m_children.push_back(pid);
        return pid;
    }

    // The whole content of a file once it exists, empty after the timeout.
    static std::string WaitForFile(const std::filesystem::path& path,
                                   std::chrono::milliseconds timeout = qvtest::kWaitLimit)
    {
        if (!qvtest::WaitFor([&] { return std::filesystem::exists(path); }, timeout))
            return {};
        return ReadFile(path);
    }

    static std::string ReadFile(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    static void KillHard(pid_t pid)
    {
        ::kill(pid, SIGKILL);
        ASSERT_TRUE(qvsys::WaitProcessEnd(pid, qvtest::Patient(qvtest::kWaitLimit)));
    }

    qvtest::TempDir m_temp;
    std::filesystem::path m_runtime;
    std::vector<pid_t> m_children;
};
