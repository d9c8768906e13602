// The shared application state: settings file, branding file, adapters and name tables.
#include <gtest/gtest.h>

#include "console/model/ConsoleHelpers.h"
#include "console/model/VQAppState.h"
#include "ModelFixture.h"

namespace qvconsole::test {
namespace {

namespace fs = std::filesystem;

class VQAppStateTest : public ModelFixture {
protected:
    void WriteSettings(const std::string& attrs)
    {
        // A failed ASSERT leaves only this helper; the calling test is marked as failed but runs
        // on.
        ASSERT_TRUE(WriteWholeFile(AppDir() / "QVConsole.xml", "<?xml version=\"1.0\"?><root " + attrs + "/>"));
    }
};

TEST_F(VQAppStateTest, SettingsLeafLimitAndInstallFolder)
{
    const struct {
        const char* leaves;
        std::int32_t expected;
    } cases[] = {{"20", 128}, {"2000", 128}, {"32", 32}, {"1024", 1024}, {nullptr, 128}};
    for (const auto& c : cases) {
        // A new state for each case, so no value can be carried over from the one before.
        CVQAppState state;
        state.SetAppDir(AppDir());
        WriteSettings(c.leaves ? std::string("navi_maxleaves=\"") + c.leaves + "\"" : std::string());
        state.LoadSettings();
        EXPECT_EQ(c.expected, state.m_nNaviMaxLeaves) << (c.leaves ? c.leaves : "missing");
    }

    CVQAppState state;
    state.SetAppDir(AppDir());
    WriteSettings("corvletinstallpath=\"tools\\x\" exit_remem=\"1\" exit_type=\"1\"");
    state.LoadSettings();
    // A relative path is taken from the application folder and its backslash becomes a folder
    // step. The raw text is kept beside it unchanged.
    EXPECT_EQ(AppDir() / "tools" / "x", state.m_strInstallPath);
    EXPECT_EQ("tools\\x", state.m_strInstallPathRaw);
    EXPECT_EQ(1, state.m_nExitRemember);
    EXPECT_EQ(1, state.m_nExitType);
    // An absolute path is used as it stands, without the application folder in front.
    WriteSettings("corvletinstallpath=\"/opt/x\"");
    state.LoadSettings();
    EXPECT_EQ(fs::path("/opt/x"), state.m_strInstallPath);

    CVQAppState missing;
    // This folder does not exist, so loading finds no file and the defaults must remain.
    missing.SetAppDir(AppDir() / "none");
    missing.LoadSettings();
    EXPECT_TRUE(missing.m_strInstallPath.empty());
    EXPECT_EQ(128, missing.m_nNaviMaxLeaves);
}

TEST_F(VQAppStateTest, SettingsSaveExactly)
{
    CVQAppState state;
    state.SetAppDir(AppDir());
    // Saving writes the raw text, not the resolved path, so only the raw field is set here.
    state.m_strInstallPathRaw = "工具";
    state.m_nNaviMaxLeaves = 64;
    state.m_nExitType = 1;
    state.SaveSettings();
    // The text is compared whole, so attribute order and line ends count. No key is written while
    // it is untouched; the step below changes it and expects it back after loading.
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"GB2312\"?> \r\n"
              "<root corvletinstallpath=\"工具\" navi_maxleaves=\"64\" exit_remem=\"0\" exit_type=\"1\" />\n",
              *ReadWholeFile(AppDir() / "QVConsole.xml"));

    state.m_strRecentKey = "0123456789abcdef";
    state.SaveSettings();
    CVQAppState back;
    back.SetAppDir(AppDir());
    back.LoadSettings();
    EXPECT_EQ("0123456789abcdef", back.m_strRecentKey);
    EXPECT_EQ(64, back.m_nNaviMaxLeaves);
}

TEST_F(VQAppStateTest, BrandingCountsAsLoadedOnlyWithCompany)
{
    const fs::path file = AppDir() / "omcfg.dat";
    TBranding missing;
    EXPECT_EQ(-1, CVQAppState::LoadBranding(missing, file));
    EXPECT_EQ("Corvlet", missing.m_strProduct);

    ASSERT_TRUE(WriteWholeFile(file, "<cfg><product name=\"P\" ver=\"2.1\"/></cfg>"));
    TBranding productOnly;
    // The read succeeds with 0, yet m_bLoaded stays 0: without a company element the default
    // company remains beside the new product name.
    EXPECT_EQ(0, CVQAppState::LoadBranding(productOnly, file));
    EXPECT_EQ("P", productOnly.m_strProduct);
    EXPECT_EQ("", productOnly.m_strBuild);
    EXPECT_EQ(0, productOnly.m_bLoaded);
    EXPECT_EQ("奥凡泰科技有限公司", productOnly.m_strCompany);

    // The root element has another name than above, and the file is still accepted.
    ASSERT_TRUE(WriteWholeFile(file, "<x><product name=\"P\"/><company name=\"C\" add=\"A\"/></x>"));
    TBranding full;
    EXPECT_EQ(0, CVQAppState::LoadBranding(full, file));
    EXPECT_EQ(1, full.m_bLoaded);
    EXPECT_EQ("A", full.m_strAddress);
}

TEST_F(VQAppStateTest, LocalAdapterChoice)
{
    CVQAppState state;
    state.m_lstAdapters.clear();
    EXPECT_EQ(nullptr, state.FindLocalAdapter());
    EXPECT_FALSE(state.IsLocalMac(""));

    TLocalAdapter a;
    a.m_strMac = "AA-00-00-00-00-01";
    a.m_strIp = "10.0.0.1";
    TLocalAdapter b = a;
    b.m_strMac = "AA-00-00-00-00-02";
    b.m_strIp = "10.0.0.2";
    state.m_lstAdapters = {a, b};
    EXPECT_EQ(&state.m_lstAdapters[0], state.FindLocalAdapter());
    // The local address selects the adapter. With no address set, or one that no adapter has, the
    // first in the list is used.
    state.m_strLocalIp = "10.0.0.2";
    EXPECT_EQ(&state.m_lstAdapters[1], state.FindLocalAdapter());
    state.m_strLocalIp = "10.9.9.9";
    EXPECT_EQ(&state.m_lstAdapters[0], state.FindLocalAdapter());
    // The second adapter is recognised although FindLocalAdapter now returns the first: all
    // adapters are compared, without case.
    EXPECT_TRUE(state.IsLocalMac("aa-00-00-00-00-02"));
    EXPECT_FALSE(state.IsLocalMac("AA-00-00-00-00-03"));
}

TEST(VQAppNamesTest, LogNamesFallBackToEntryZero)
{
    // Type 9 gets the general name. Sources have gaps: 16 has a name while 8 and 17 give an empty
    // text.
    EXPECT_EQ("其他", LogTypeName(9));
    EXPECT_EQ("IO通讯", LogTypeName(5));
    EXPECT_EQ("远程维护", LogSourceName(16));
    EXPECT_EQ("", LogSourceName(8));
    EXPECT_EQ("", LogSourceName(17));
}

} // namespace
} // namespace qvconsole::test
