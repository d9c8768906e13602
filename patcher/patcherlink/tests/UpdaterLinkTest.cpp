// The binding of the mailbox library as either side: its result codes, and each side
// finding the other's window through it.
#include "patcher/patcherlink/UpdaterLink.h"
#include "tests/support/BuiltFile.h"
#include "tests/support/TestSupport.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <fstream>

using namespace qvpatcher;
namespace fs = std::filesystem;

namespace {

// Keeps the tests apart from a running program: QV_RUNTIME_DIR points into the temporary folder,
// and the program folder starts without a library, so each test decides through InstallLibrary
// what the binding will find there.
class UpdaterLinkBindingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("QV_RUNTIME_DIR", (temp.path() / "run").c_str(), 1);
        app = temp.path() / "app";
        fs::create_directories(app);
    }
    void TearDown() override { unsetenv("QV_RUNTIME_DIR"); }

    void InstallLibrary(const fs::path& from)
    {
        // The name has to be the one the binding looks for, and overwriting lets one test put a
        // text file, a foreign library and the real one there in turn.
        fs::copy_file(from, app / "QVPatcherLink.so", fs::copy_options::overwrite_existing);
    }

    qvtest::TempDir temp;
    fs::path app;
};

class Window : public qvsys::CMsgTarget {
public:
    void OnMessage(std::uint32_t, qvsys::WPARAM, qvsys::LPARAM) override {}
};

// The file of a loaded library that has none of the mailbox's exports.
fs::path ForeignLibrary()
{
    Dl_info info{};
    // dladdr names the file that holds an address inside it. An empty path means the lookup
    // failed, which the caller asserts against.
    if (::dladdr(reinterpret_cast<void*>(&::zlibVersion), &info) == 0 || !info.dli_fname)
        return {};
    return info.dli_fname;
}

TEST_F(UpdaterLinkBindingTest, ResultCodesOfTheBinding)
{
    TUpdaterLink link(app);
    EXPECT_EQ(kLinkNoLibrary, LoadQVPatcherLink(link, 0, QVPATCHERLINK_SIDE_UPDATER)) << "no library in the folder";
    // A failed load leaves no handle behind, so the same link object can go on to the next
    // attempt.
    EXPECT_FALSE(link.m_hModule.IsLoaded());

    std::ofstream(app / "QVPatcherLink.so") << "not a shared library";
    EXPECT_EQ(kLinkNoLibrary, LoadQVPatcherLink(link, 0, QVPATCHERLINK_SIDE_UPDATER));

    const fs::path foreign = ForeignLibrary();
    ASSERT_FALSE(foreign.empty());
    InstallLibrary(foreign);
    // This file does load, so the result differs from the two cases above: the failure comes from
    // the missing export, and the handle must still be released.
    EXPECT_EQ(kLinkNoInitialize, LoadQVPatcherLink(link, 0, QVPATCHERLINK_SIDE_CONSOLE));
    EXPECT_FALSE(link.m_hModule.IsLoaded());
    EXPECT_EQ(nullptr, link.m_pfnInitialize);

    InstallLibrary(QV_PATCHERLINK_SO);
    // A runtime folder that cannot be made: the mailbox cannot be opened.
    std::ofstream(temp.path() / "blocked") << "a file";
    // A regular file stands where a parent folder is needed, so creating "run" fails whatever
    // rights the test runs with.
    setenv("QV_RUNTIME_DIR", (temp.path() / "blocked" / "run").c_str(), 1);
    EXPECT_EQ(kLinkInitFailed, LoadQVPatcherLink(link, 0, QVPATCHERLINK_SIDE_UPDATER));
    EXPECT_FALSE(link.m_hModule.IsLoaded());
    EXPECT_EQ(nullptr, link.m_pfnReadLog);
    // Freeing null must do nothing.
    FreeQVPatcherLink(nullptr);
}

TEST_F(UpdaterLinkBindingTest, TheSideParameterPicksTheSlot)
{
    InstallLibrary(QV_PATCHERLINK_SO);
    Window updaterWnd, consoleWnd;
    qvsys::CWindowRegistry updaterReg, consoleReg;
    ASSERT_TRUE(updaterReg.Register("UPDATER_TEST", updaterWnd));
    ASSERT_TRUE(consoleReg.Register("CONSOLE_TEST", consoleWnd));
    // The links are made with new because FreeQVPatcherLink is what disposes of them at the end;
    // neither is deleted here.
    auto* updater = new TUpdaterLink(app);
    auto* console = new TUpdaterLink(app);
    ASSERT_EQ(kLinkBound, LoadQVPatcherLink(*updater, updaterReg.Id(), QVPATCHERLINK_SIDE_UPDATER));
    ASSERT_EQ(kLinkBound, LoadQVPatcherLink(*console, consoleReg.Id(), QVPATCHERLINK_SIDE_CONSOLE));
    EXPECT_TRUE(updater->IsBound());

    // Both registrations exist before either query, so each side must see the other's id and not
    // its own.
    std::uint32_t peer = 0;
    ASSERT_EQ(0, updater->m_pfnGetPeerHWnd(updater->m_hLink, &peer));
    EXPECT_EQ(consoleReg.Id(), peer);
    ASSERT_EQ(0, console->m_pfnGetPeerHWnd(console->m_hLink, &peer));
    EXPECT_EQ(updaterReg.Id(), peer);

    // A line the updater writes reaches the console's reader with its category.
    ASSERT_EQ(0, updater->m_pfnWriteLog(updater->m_hLink, nullptr, 0, 0, "cat", "line", nullptr, 0));
    std::vector<unsigned char> buffer(QVPATCHERLINK_READ_ALL_SIZE);
    TQVPatcherLinkLog* records = nullptr;
    int count = 0;
    ASSERT_EQ(0, console->m_pfnReadLog(console->m_hLink, buffer.data(), buffer.size(), &records, &count));
    // Exactly one entry is expected, as nothing but the updater's single line was written to this
    // mailbox.
    ASSERT_EQ(1, count);
    EXPECT_STREQ("cat", records[0].category);
    EXPECT_STREQ("line", records[0].text);
    FreeQVPatcherLink(updater);
    FreeQVPatcherLink(console);
}

} // namespace
