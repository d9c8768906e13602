/*
 * Checks the options, exit and about dialogs against a CVQAppState that the fixture builds anew
 * and installs for each test. The dialogs take no state argument and read the installed one, so a
 * test first seeds the fields, then constructs the dialog, drives it through its controls or
 * handlers, and looks at what reached the state. Rejected dialogs and the install check must leave
 * the stored values alone.
 */
#include "common/sys/ScriptedMessageBoxes.h"
#include "console/model/VQAppState.h"
#include "console/shell/AboutDlg.h"
#include "console/shell/AppExitOptDlg.h"
#include "console/shell/AppOptDlg.h"
#include "tests/support/TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

using namespace qvconsole;
namespace fs = std::filesystem;

namespace {

class AppDialogsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        state.SetAppDir(dir.path());
        InstallApp(&state);
    }
    // The state is destroyed with the fixture soon after this, so it is uninstalled first and no
    // pointer to it stays behind.
    void TearDown() override { InstallApp(nullptr); }

    qvtest::TempDir dir;
    CVQAppState state;
};

TEST_F(AppDialogsTest, OptionsDialogOpensWithTheStoredValues)
{
    state.m_strInstallPathRaw = "tools\\工具";
    state.m_nNaviMaxLeaves = 256;
    CAppOptDlg dlg;
    EXPECT_EQ("tools\\工具", dlg.ControlText(CAppOptDlg::kIdInstallPath));
    EXPECT_EQ("256", dlg.ControlText(CAppOptDlg::kIdLeafLimit));
    EXPECT_EQ("检查", dlg.ControlText(CAppOptDlg::kIdCheck));
    EXPECT_FALSE(dlg.LeafLimitChanged());
}

TEST_F(AppDialogsTest, LeafLimitIsCheckedAndFlaggedOnlyWhenItChanges)
{
    struct Case {
        const char* entered;
        int stored;
        bool changed;
    };
    // Every row starts from a limit of 128. The values 64, 128 and 1024 are kept; 5, 1025, plain
    // letters and a number too large for an int all end as 32. Only "128" ends where it started,
    // so it is the one row not flagged as changed.
    const Case cases[] = {
        {"5", 32, true},       // below the range: 32, not the loader's 128
        {"128", 128, false},   // the same limit again: no refill
        {"1024", 1024, true},
        {"1025", 32, true},
        {" 64", 64, true},     // read like atoi
        {"abc", 32, true},
        {"99999999999999999999", 32, true},
    };
    for (const Case& c : cases) {
        state.m_nNaviMaxLeaves = 128;
        CAppOptDlg dlg;
        dlg.SetControlText(CAppOptDlg::kIdLeafLimit, c.entered);
        dlg.OnOK();
        // A bad entry does not hold the dialog open: it is replaced by 32 and the dialog is still
        // accepted.
        EXPECT_EQ(QDialog::Accepted, dlg.result()) << c.entered;
        EXPECT_EQ(c.stored, state.m_nNaviMaxLeaves) << c.entered;
        EXPECT_EQ(c.changed, dlg.LeafLimitChanged()) << c.entered;
    }
}

TEST_F(AppDialogsTest, InstallFolderIsStoredTrimmedAndResolved)
{
    CAppOptDlg dlg;
    // Outer blanks and the tab go, while the backslash stays in the raw text. Only the resolved
    // path treats it as a separator, giving tools/x below the program folder.
    dlg.SetControlText(CAppOptDlg::kIdInstallPath, "  tools\\x \t");
    dlg.OnOK();
    EXPECT_EQ("tools\\x", state.m_strInstallPathRaw);
    EXPECT_EQ(dir.path() / "tools" / "x", state.m_strInstallPath);

    // An absolute folder is trimmed too but not joined to the program folder.
    CAppOptDlg absolute;
    absolute.SetControlText(CAppOptDlg::kIdInstallPath, " /opt/cv ");
    absolute.OnOK();
    EXPECT_EQ("/opt/cv", state.m_strInstallPathRaw);
    EXPECT_EQ(fs::path("/opt/cv"), state.m_strInstallPath);
}

TEST_F(AppDialogsTest, CancelOfTheOptionsDialogChangesNothing)
{
    state.m_strInstallPathRaw = "old";
    state.m_nNaviMaxLeaves = 200;
    CAppOptDlg dlg;
    dlg.SetControlText(CAppOptDlg::kIdInstallPath, "new");
    dlg.SetControlText(CAppOptDlg::kIdLeafLimit, "500");
    // Clicking the button, rather than calling reject(), also covers the connection from the
    // button to the dialog.
    qobject_cast<QPushButton*>(dlg.Control(CAppOptDlg::kIdCancel))->click();
    EXPECT_EQ(QDialog::Rejected, dlg.result());
    EXPECT_EQ("old", state.m_strInstallPathRaw);
    EXPECT_EQ(200, state.m_nNaviMaxLeaves);
    EXPECT_FALSE(dlg.LeafLimitChanged());
}

TEST_F(AppDialogsTest, CheckLooksForTheStudioProgramAndStoresNothing)
{
    fs::create_directories(dir.path() / "cv");
    std::ofstream(dir.path() / "cv" / "CVStudio2.exe") << "x";
    state.m_strInstallPathRaw = "stored";
    // Must exist before the checks run, since OnCheck reports through message boxes; these are
    // recorded here for Asked().
    qvsys::CScriptedMessageBoxes boxes;
    CAppOptDlg dlg;

    // Three entries are checked in turn: a relative name with blanks, resolved against the program
    // folder, the same folder as a full path, and a folder that does not exist. The answers are
    // read back in that order.
    dlg.SetControlText(CAppOptDlg::kIdInstallPath, " cv ");
    qobject_cast<QPushButton*>(dlg.Control(CAppOptDlg::kIdCheck))->click();
    dlg.SetControlText(CAppOptDlg::kIdInstallPath, (dir.path() / "cv").string());
    dlg.OnCheck();
    dlg.SetControlText(CAppOptDlg::kIdInstallPath, "elsewhere");
    dlg.OnCheck();

    const auto asked = boxes.Asked();
    ASSERT_EQ(3u, asked.size());
    EXPECT_EQ("Corvlet检测安装位置正确.", asked[0].text);
    EXPECT_EQ("Corvlet检测安装位置正确.", asked[1].text);
    EXPECT_EQ("路径设置错误,检测不到CVStudio2.exe", asked[2].text);
    for (const auto& box : asked)
        EXPECT_EQ("提示", box.caption);
    EXPECT_EQ("stored", state.m_strInstallPathRaw);
}

TEST_F(AppDialogsTest, ExitDialogShowsTheTypeOnlyWhenRemembered)
{
    struct Case {
        int remember;
        int type;
        bool checked;
        int selected;
    };
    const Case cases[] = {
        {1, 1, true, 1},
        {1, 0, true, 0},
        {0, 1, false, 0}, // not remembered: the dialog offers "直接退出"
        {1, 7, true, 0},  // a stored type outside 0..1
    };
    // The dialog takes over the stored values when it is constructed, so each row sets the state
    // first and then builds a new dialog.
    for (const Case& c : cases) {
        state.m_nExitRemember = c.remember;
        state.m_nExitType = c.type;
        CAppExitOptDlg dlg;
        EXPECT_EQ(c.checked, dlg.RememberBox()->isChecked()) << c.remember << c.type;
        EXPECT_EQ(c.selected, dlg.ExitTypeBox()->currentIndex()) << c.remember << c.type;
    }
}

TEST_F(AppDialogsTest, ExitDialogRemembersTheChoiceOnOkOnly)
{
    {
        // Both controls are changed and then rejected, so the zeros checked after this block show
        // that changing a control alone writes nothing to the state.
        CAppExitOptDlg dlg;
        ASSERT_EQ(2, dlg.ExitTypeBox()->count());
        dlg.RememberBox()->setChecked(true);
        dlg.ExitTypeBox()->setCurrentIndex(CAppExitOptDlg::kExitToTray);
        dlg.reject();
    }
    EXPECT_EQ(0, state.m_nExitRemember);
    EXPECT_EQ(0, state.m_nExitType);

    CAppExitOptDlg dlg;
    dlg.RememberBox()->setChecked(true);
    dlg.ExitTypeBox()->setCurrentIndex(CAppExitOptDlg::kExitToTray);
    qobject_cast<QPushButton*>(dlg.Control(CAppExitOptDlg::kIdOk))->click();
    EXPECT_EQ(QDialog::Accepted, dlg.result());
    EXPECT_EQ(1, state.m_nExitRemember);
    EXPECT_EQ(CAppExitOptDlg::kExitToTray, state.m_nExitType);
}

TEST_F(AppDialogsTest, AboutBoxUsesTheBrandingOnlyWhenItWasLoaded)
{
    state.m_pBranding->m_strProduct = "Corvlet";
    state.m_pBranding->m_strVersion = "2.6";
    state.m_pBranding->m_strCompany = "某公司";
    {
        CAboutDlg dlg; // product texts alone do not count as loaded
        EXPECT_EQ("Halvex企业管理器", dlg.ControlText(CAboutDlg::kIdProduct));
        EXPECT_EQ("奥凡泰科技有限公司", dlg.ControlText(CAboutDlg::kIdCompany));
    }
    // With the flag set, the same texts are used, and product and version join to "Corvlet V:2.6".
    state.m_pBranding->m_bLoaded = 1;
    CAboutDlg dlg;
    EXPECT_EQ("Corvlet V:2.6", dlg.ControlText(CAboutDlg::kIdProduct));
    EXPECT_EQ("某公司", dlg.ControlText(CAboutDlg::kIdCompany));
    // A null branding gives the default title, just as one that was not loaded does.
    EXPECT_EQ("Halvex企业管理器", CAboutDlg::ProductText(nullptr));
}

} // namespace
