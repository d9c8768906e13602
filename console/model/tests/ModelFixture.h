/*
 * Gives a test its own program and work folders by changing fields of the single App() object, and
 * lists a folder's content for comparison. SetUp saves the old values before it changes any, and
 * TearDown writes them back. A derived fixture that overrides these must call the base SetUp first
 * and the base TearDown last.
 */
#pragma once
// Points the process-wide state's folders at a temporary folder for one test, and puts
// them back afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "console/model/VQAppState.h"
#include "tests/support/TestSupport.h"

namespace qvconsole::test {

class ModelFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto& app = App();
        m_savedAppDir = app.m_strAppDir;
        m_savedWorkDir = app.m_strWorkDir;
        m_savedKey = app.m_strRecentKey;
        m_savedAdapters = app.m_lstAdapters;
        m_savedNavi = app.m_hNaviWnd;
        app.SetAppDir(m_temp.path() / "app");
        app.m_strWorkDir = m_temp.path() / "work";
        std::filesystem::create_directories(app.m_strAppDir);
        std::filesystem::create_directories(app.m_strWorkDir);
    }
    void TearDown() override
    {
        auto& app = App();
        app.SetAppDir(m_savedAppDir);
        app.m_strWorkDir = m_savedWorkDir;
        app.m_strRecentKey = m_savedKey;
        app.m_lstAdapters = m_savedAdapters;
        app.m_hNaviWnd = m_savedNavi;
    }

    std::filesystem::path WorkDir() const { return App().m_strWorkDir; }
    std::filesystem::path AppDir() const { return App().m_strAppDir; }

    // Destroyed with the fixture, after TearDown, so the folders still exist while the state is
    // put back.
    qvtest::TempDir m_temp;

private:
    std::filesystem::path m_savedAppDir;
    std::filesystem::path m_savedWorkDir;
    std::string m_savedKey;
    std::vector<TLocalAdapter> m_savedAdapters;
    qvsys::MsgTargetId m_savedNavi = 0;
};

// Every file below a folder, as paths relative to it.
inline std::vector<std::string> FilesBelow(const std::filesystem::path& root)
{
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        out.push_back(std::filesystem::relative(e.path(), root).string());
    // Directory iteration has no defined order; sorting lets tests compare against a fixed list.
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace qvconsole::test
