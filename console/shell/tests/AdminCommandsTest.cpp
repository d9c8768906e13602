// The rights menu's administration commands, the navigator's Root assignment and the logon
// dialog's register and help buttons.
#include "common/ui/ModalRunner.h"
#include "console/fleet/DlgASXEIDHelp.h"
#include "console/fleet/DlgASXEntCreate.h"
#include "console/fleet/DlgASXLog.h"
#include "console/fleet/DlgASXRootAssignTo.h"
#include "console/fleet/DlgASXUserCreate.h"
#include "console/fleet/DlgASXUserShareMgr.h"
#include "console/model/VQAppState.h"
#include "console/model/XBox.h"
#include "console/shell/AdminCommands.h"
#include "console/shell/MainFrame.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

using namespace qvconsole;

// Each expected string holds one digit per entry of ids. Rights 1 gives "01111101": ID_ASX_ENT_CFG
// and ID_ASX_SHARE_MGR are off, the other six on. Word 3 gives the same string as word 1, so bit 0
// prevails when both bits are set.
TEST(AdminCommands, RightsEnableTheMenuCommands)
{
    using F = CMainFrame;
    const int ids[] = {F::ID_ASX_ENT_CFG,    F::ID_ASX_USER_CFG,      F::ID_ASX_ROOT_MGR,  F::ID_ASX_USER_MGR,
                       F::ID_ASX_ROOT_ASSIGN, F::ID_ASX_ROOT_ASSIGNED, F::ID_ASX_SHARE_MGR, F::ID_ASX_LOG};
    // Expected states per rights word, in the order of ids.
    const std::pair<std::uint32_t, std::string> table[] = {
        {0, "01000010"},
        {1, "01111101"},
        {2, "11010010"},
        {3, "01111101"},
    };
    for (const auto& [rights, expected] : table) {
        std::string got;
        for (int id : ids) {
            bool enabled = false;
            // Checked inside the loop because an id that is not handled would otherwise pass for a
            // disabled command.
            ASSERT_TRUE(AdminCommandState(id, rights, enabled));
            got += enabled ? '1' : '0';
        }
        EXPECT_EQ(got, expected) << rights;
    }
    // An id outside the administration set returns false even with both bits set; that result
    // means "not handled", whereas a disabled command returns true and clears enabled.
    bool enabled = true;
    EXPECT_FALSE(AdminCommandState(F::ID_APP_ABOUT, 3, enabled));
    EXPECT_TRUE(CanAssignToApp(1));
    EXPECT_FALSE(CanAssignToApp(2));
}

TEST(AdminCommands, CommandsAndHooksOpenTheirDialogs)
{
    std::string opened;
    std::string server;
    bool ownLink = false;
    // Takes the place of running a dialog modally: it notes the type of the latest one and returns
    // Rejected, so the test never waits for input.
    qvui::CScopedModalRunner runner([&](QDialog& d) {
        opened = typeid(d).name();
        if (auto* zz = dynamic_cast<CZZDlg*>(&d))
            ownLink = !zz->IsLent();
        if (auto* assign = dynamic_cast<CDlgASXRootAssignTo*>(&d))
            server = assign->ControlText(1034);
        return int(QDialog::Rejected);
    });
    App().m_strServer = "127.0.0.1";
    App().m_nServerPort = 1;

    // Matches the "01000010" row of the test above: with rights 0 the log command, the eighth
    // digit, is refused before a dialog opens, while the share manager, the seventh, still runs.
    App().m_dwRights = 0;
    EXPECT_FALSE(RunAdminCommand(CMainFrame::ID_ASX_LOG, nullptr));
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(RunAdminCommand(CMainFrame::ID_ASX_SHARE_MGR, nullptr));
    EXPECT_EQ(opened, typeid(CDlgASXUserShareMgr).name());
    App().m_dwRights = 1;
    EXPECT_TRUE(RunAdminCommand(CMainFrame::ID_ASX_LOG, nullptr));
    EXPECT_EQ(opened, typeid(CDlgASXLog).name());
    EXPECT_TRUE(ownLink);

    // Control 1034 of the assignment dialog must show the box's m_strSN, not the server set in
    // App().
    CXBox box(nullptr);
    box.m_strSN = "QV5";
    RunAssignToApp(box, nullptr);
    EXPECT_EQ(opened, typeid(CDlgASXRootAssignTo).name());
    EXPECT_EQ(server, "QV5");

    const TLogonAdminDialogs hooks = MakeLogonAdminDialogs();
    hooks.registerGroup("127.0.0.1", 1, nullptr);
    EXPECT_EQ(opened, typeid(CDlgASXEntCreate).name());
    EXPECT_TRUE(ownLink);
    hooks.registerAccount("127.0.0.1", 1, nullptr);
    EXPECT_EQ(opened, typeid(CDlgASXUserCreate).name());
    hooks.groupHelp(nullptr);
    EXPECT_EQ(opened, typeid(CDlgASXEIDHelp).name());
    // Put back so that the rights of 1 do not carry over to a later test using App().
    App().m_dwRights = 0;
}

TEST(AdminCommands, HelpShowsItsFourLines)
{
    CDlgASXEIDHelp help;
    const std::string text = help.Text();
    // rfind with position 0 can match only at the start, so the text must begin with this phrase;
    // the find below accepts its sentence at any position.
    EXPECT_EQ(text.rfind("EID组 是Halvex平台内一种按用户分组的对象", 0), 0u);
    EXPECT_NE(text.find("EID中的Admin账号可二次分配网关设备到EID的其他账号中。"), std::string::npos);
}
