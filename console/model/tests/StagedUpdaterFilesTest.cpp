/*
 * Exercises the install of staged updater files on real files in a temporary directory. The tests
 * lay out live files in the application folder and new ones in its staging subfolder, call
 * InstallStagedUpdaterFiles, then inspect the live, staged and temporary paths. The return value
 * is the number of files installed, so a failed file counts as 0.
 */
#include "console/model/StagedUpdaterFiles.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace qvconsole;
namespace fs = std::filesystem;

namespace {

class StagedUpdaterFilesTest : public ::testing::Test {
protected:
    // An ofstream does not create missing parent folders, so the staging folder has to exist
    // before a test writes into it.
    void SetUp() override { fs::create_directories(Stage()); }

    fs::path App() const { return dir.path(); }
    fs::path Stage() const { return dir.path() / "QVStoreCache"; }
    static void Write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
    static std::string Read(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static bool Executable(const fs::path& p)
    {
        return (fs::status(p).permissions() & fs::perms::owner_exec) != fs::perms::none;
    }

    qvtest::TempDir dir;
};

TEST_F(StagedUpdaterFilesTest, InstallsBothFilesAndRemovesTheStaging)
{
    Write(App() / "QVPatcher", "old program");
    fs::permissions(App() / "QVPatcher", fs::perms::owner_all);
    Write(App() / "QVPatcherLink.so", "old library");
    Write(Stage() / "QVPatcher", "new program"); // staged without the execute bit
    // With the execute bit gone from the staged copy, the check below passes only if the install
    // gives the live program that bit.
    fs::permissions(Stage() / "QVPatcher", fs::perms::owner_read | fs::perms::owner_write);
    Write(Stage() / "QVPatcherLink.so", "new library");

    EXPECT_EQ(2, InstallStagedUpdaterFiles(App()));
    EXPECT_EQ("new program", Read(App() / "QVPatcher"));
    EXPECT_EQ("new library", Read(App() / "QVPatcherLink.so"));
    EXPECT_TRUE(Executable(App() / "QVPatcher"));
    EXPECT_FALSE(fs::exists(Stage() / "QVPatcher"));
    EXPECT_FALSE(fs::exists(Stage() / "QVPatcherLink.so"));
    EXPECT_FALSE(fs::exists(StagedInstallTempPath(App(), "QVPatcher")));
    EXPECT_FALSE(fs::exists(StagedInstallTempPath(App(), "QVPatcherLink.so")));
}

TEST_F(StagedUpdaterFilesTest, NothingStagedChangesNothing)
{
    Write(App() / "QVPatcher", "old program");
    EXPECT_EQ(0, InstallStagedUpdaterFiles(App()));
    EXPECT_EQ("old program", Read(App() / "QVPatcher"));
    // No staging folder at all must give the same 0 as an empty one.
    fs::remove_all(Stage());
    EXPECT_EQ(0, InstallStagedUpdaterFiles(App()));
    fs::create_directories(Stage());
    fs::remove(App() / "QVPatcher");
    Write(Stage() / "QVPatcher", "first install"); // no live file yet
    // Neither a live file nor the staged one can supply the execute bit here, yet the installed
    // program must have it.
    fs::permissions(Stage() / "QVPatcher", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(1, InstallStagedUpdaterFiles(App()));
    EXPECT_EQ("first install", Read(App() / "QVPatcher"));
    EXPECT_TRUE(Executable(App() / "QVPatcher"));
}

TEST_F(StagedUpdaterFilesTest, FailedCopyKeepsTheLiveFileAndStillRemovesTheStaging)
{
    Write(App() / "QVPatcherLink.so", "old library");
    Write(Stage() / "QVPatcherLink.so", "new library");
    // The temporary name is taken by a folder that cannot be removed: the copy fails.
    const fs::path blocker = StagedInstallTempPath(App(), "QVPatcherLink.so");
    // The inner folder matters: an empty blocker could simply be removed and the copy would then
    // succeed.
    fs::create_directories(blocker / "inside");

    EXPECT_EQ(0, InstallStagedUpdaterFiles(App()));
    EXPECT_EQ("old library", Read(App() / "QVPatcherLink.so"));
    // The staged file goes even after a failure, so a later call finds nothing left to install.
    EXPECT_FALSE(fs::exists(Stage() / "QVPatcherLink.so"));
}

TEST_F(StagedUpdaterFilesTest, FailedReplaceLeavesNoPartialLiveFile)
{
    // A live "file" that cannot be replaced (a folder with content).
    fs::create_directories(App() / "QVPatcher" / "keep");
    Write(Stage() / "QVPatcher", "new program");

    EXPECT_EQ(0, InstallStagedUpdaterFiles(App()));
    // The copy to the temporary name can work here, and the step onto the live name fails. The old
    // content must survive and the temporary file must be gone.
    EXPECT_TRUE(fs::is_directory(App() / "QVPatcher" / "keep"));
    EXPECT_FALSE(fs::exists(Stage() / "QVPatcher"));
    EXPECT_FALSE(fs::exists(StagedInstallTempPath(App(), "QVPatcher")));
}

} // namespace
