// The edge runtime package check of the start-up: the three messages of a missing or
// unversioned package, unpacking a missing or stale installation, and no unpacking when the
// installed version equals the shipped one.
#include "porthub/core/shell/tests/PortHubAppFixture.h"

#include "common/sys/ElfVersion.h"
#include "porthub/core/links/RMClientWnd.h"

namespace qvporthub {
namespace {

class RuntimePackageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("QV_RUNTIME_DIR", m_runtime.path().c_str(), 1);
        m_app.SetAppDir(m_dir.path());
    }

    fs::path Installed() const { return m_dir.path() / "orvane" / "OrvaneAssets.so"; }

    qvtest::TempDir m_runtime;
    qvtest::TempDir m_dir;
    qvsys::CScriptedMessageBoxes m_boxes;
    CPortHubApp m_app;
    CMainFrame m_frame;
};

TEST_F(RuntimePackageTest, MissingPiecesShowTheirMessage)
{
    struct Case {
        const char* remove;   // the piece taken away from a complete package
        const char* message;
    };
    const Case cases[] = {
        {"OrvaneAssets.so", "缺少支撑模块,请下载orvane相关组件!"},
        {"orvane.zip", "缺少支撑模块orvane,请下载orvane相关组件!"},
        {"7z/7z", "缺少支撑模块zip,请下载orvane相关组件!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.remove);
        InstallRuntimePackage(m_dir.path());
        fs::remove(m_dir.path() / c.remove);
        const std::size_t before = m_boxes.Count();
        EXPECT_EQ(m_frame.CheckRuntimePackage(), 0);
        ASSERT_EQ(m_boxes.Count(), before + 1);
        EXPECT_EQ(m_boxes.LastText(), c.message);
        EXPECT_FALSE(fs::exists(Installed()));
    }
}

TEST_F(RuntimePackageTest, ALibraryWithoutVersionCountsAsMissing)
{
    InstallRuntimePackage(m_dir.path());
    WriteFile(m_dir.path() / "OrvaneAssets.so", "not a library");
    EXPECT_EQ(m_frame.CheckRuntimePackage(), 0);
    EXPECT_EQ(m_boxes.LastText(), "缺少支撑模块,请下载orvane相关组件!");
}

TEST_F(RuntimePackageTest, MissingOrStaleInstallationIsUnpackedAndEqualOneIsLeft)
{
    InstallRuntimePackage(m_dir.path());
    const auto shipped = qvsys::ReadElfVersion(m_dir.path() / "OrvaneAssets.so");
    ASSERT_TRUE(shipped);

    EXPECT_EQ(m_frame.CheckRuntimePackage(), 1);
    EXPECT_EQ(qvsys::ReadElfVersion(Installed()), shipped);

    // A stale installation (here: one without version) is replaced.
    WriteFile(Installed(), "old runtime");
    EXPECT_EQ(m_frame.CheckRuntimePackage(), 1);
    EXPECT_EQ(qvsys::ReadElfVersion(Installed()), shipped);

    // Equal versions: no unpacking, so a broken archive does not matter.
    WriteFile(m_dir.path() / "orvane.zip", "broken");
    const auto stamp = fs::last_write_time(Installed());
    EXPECT_EQ(m_frame.CheckRuntimePackage(), 1);
    EXPECT_EQ(fs::last_write_time(Installed()), stamp);
    EXPECT_EQ(m_boxes.Count(), 0u);
}

TEST_F(RuntimePackageTest, AnUnstartableUnpackerFailsWithoutAMessage)
{
    InstallRuntimePackage(m_dir.path());
    fs::remove(m_dir.path() / "7z" / "7z");
    WriteFile(m_dir.path() / "7z" / "7z", "#!/nonexistent/interpreter\n");
    fs::permissions(m_dir.path() / "7z" / "7z", fs::perms::owner_all);
    EXPECT_EQ(m_frame.CheckRuntimePackage(), 0);
    EXPECT_EQ(m_boxes.Count(), 0u);
}

TEST_F(RuntimePackageTest, ProjectFolderIsMadeOrReported)
{
    EXPECT_EQ(m_frame.CreateProjectFolder(), 0);
    EXPECT_TRUE(fs::is_directory(m_dir.path() / "PHProject"));

    // A file where the folder should be cannot become a folder.
    fs::remove(m_dir.path() / "PHProject");
    WriteFile(m_dir.path() / "PHProject", "x");
    EXPECT_EQ(m_frame.CreateProjectFolder(), CMainFrame::kProjectFolderError);
    EXPECT_EQ(m_boxes.LastText().rfind("创建工程目录失败! PATH=", 0), 0u) << m_boxes.LastText();
}

TEST_F(RuntimePackageTest, OperationRecordsWaitForALoggedOnSession)
{
    // No session, then a session that is not logged on: nothing is sent, nothing fails.
    m_app.ReportEvent("QV1", 0, "系统", "x");
    m_app.CreateRMClient();
    m_app.ReportEvent("QV1", 0, "系统", "x", nullptr, nullptr, nullptr);
    EXPECT_FALSE(m_app.m_pRMClientWnd->m_bLoggedOn);
}

TEST(PortHubCommandLine, OnlyLinesLongerThanSixteenCharactersAreKept)
{
    CPortHubApp app;
    app.SetCommandLine("1234567890123456");
    EXPECT_EQ(app.m_strLaunchLine, "");
    app.SetCommandLine(" 1234567890123456");
    EXPECT_EQ(app.m_strLaunchLine, "1234567890123456");
    app.SetCommandLine("12345678901234567");
    EXPECT_EQ(app.m_strLaunchLine, "12345678901234567");
    // A password handed over beside the line counts as it did in the line.
    app.SetCommandLine("1;h;1;2;e;u;;0;S", "p");
    EXPECT_EQ(app.m_strLaunchLine, "1;h;1;2;e;u;;0;S");
    EXPECT_EQ(app.m_strHandedPassword, "p");
}

} // namespace
} // namespace qvporthub
