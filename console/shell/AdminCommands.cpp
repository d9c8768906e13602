/*
 * Decides from the user's rights bits which administration commands are enabled, and opens the
 * dialog that belongs to a command. AdminCommandState holds the rules, and RunAdminCommand asks it
 * again before opening anything, so menu state and execution follow the same table. The remaining
 * functions open dialogs for one device and for the logon window. Each dialog is a local object
 * that lives until RunModal returns.
 */
#include "console/shell/AdminCommands.h"

#include "common/ui/ModalRunner.h"
#include "console/fleet/DlgASXEIDHelp.h"
#include "console/fleet/DlgASXEntCfg.h"
#include "console/fleet/DlgASXEntCreate.h"
#include "console/fleet/DlgASXLog.h"
#include "console/fleet/DlgASXRootAssignTo.h"
#include "console/fleet/DlgASXRootAssigned.h"
#include "console/fleet/DlgASXRootMgr.h"
#include "console/fleet/DlgASXUserCfg.h"
#include "console/fleet/DlgASXUserCreate.h"
#include "console/fleet/DlgASXUserMgr.h"
#include "console/fleet/DlgASXUserShareMgr.h"
#include "console/model/VQAppState.h"
#include "console/model/XBox.h"
#include "console/shell/MainFrame.h"

namespace qvconsole {

using qvui::RunModal;

// Leaves enabled untouched when it returns false, so a caller may read it only after a true
// result.
bool AdminCommandState(int id, std::uint32_t rights, bool& enabled)
{
    const bool bit0 = (rights & 1u) != 0;
    const bool bit1 = (rights & 2u) != 0;
    switch (id) {
    case CMainFrame::ID_ASX_ENT_CFG:
        // Bit 0 rules this command out even when bit 1 is set: rights 2 enable it, while 0, 1 and
        // 3 do not.
        enabled = !bit0 && bit1;
        return true;
    case CMainFrame::ID_ASX_USER_CFG:
        enabled = true;
        return true;
    case CMainFrame::ID_ASX_USER_MGR:
        enabled = bit0 || bit1;
        return true;
    case CMainFrame::ID_ASX_SHARE_MGR:
        enabled = !bit0;
        return true;
    case CMainFrame::ID_ASX_ROOT_MGR:
    case CMainFrame::ID_ASX_ROOT_ASSIGN:
    case CMainFrame::ID_ASX_ROOT_ASSIGNED:
    case CMainFrame::ID_ASX_LOG:
        enabled = bit0;
        return true;
    default:
        return false;
    }
}

bool RunAdminCommand(int id, QWidget* parent)
{
    const CVQAppState& app = App();
    bool enabled = false;
    // The order matters: enabled has a meaning only once the id is known to be a command.
    if (!AdminCommandState(id, app.m_dwRights, enabled) || !enabled)
        return false;
    switch (id) {
    case CMainFrame::ID_ASX_ENT_CFG: {
        CDlgASXEntCfg dlg(nullptr, nullptr, parent);
        RunModal(dlg);
        break;
    }
    case CMainFrame::ID_ASX_USER_CFG: {
        CDlgASXUserCfg dlg(app.m_strEnt, app.m_strUser, nullptr, parent);
        RunModal(dlg);
        break;
    }
    case CMainFrame::ID_ASX_ROOT_MGR: {
        CDlgASXRootMgr dlg(parent);
        RunModal(dlg);
        break;
    }
    case CMainFrame::ID_ASX_USER_MGR: {
        CDlgASXUserMgr dlg(app.m_strEnt, nullptr, parent);
        RunModal(dlg);
        break;
    }
    case CMainFrame::ID_ASX_ROOT_ASSIGN: {
        // Opened without a device: the three empty texts stand where RunAssignToApp passes serial
        // number, name and description.
        CDlgASXRootAssignTo dlg({}, {}, {}, nullptr, parent);
        RunModal(dlg);
        break;
    }
    case CMainFrame::ID_ASX_ROOT_ASSIGNED: {
        CDlgASXRootAssigned dlg(parent);
        RunModal(dlg);
        break;
    }
    case CMainFrame::ID_ASX_SHARE_MGR: {
        CDlgASXUserShareMgr dlg(parent);
        RunModal(dlg);
        break;
    }
    case CMainFrame::ID_ASX_LOG: {
        CDlgASXLog dlg(parent);
        RunModal(dlg);
        break;
    }
    // Reached only if an id is added to AdminCommandState without a case here.
    default:
        return false;
    }
    // True says that the dialog was shown; what the user did in it is not reported.
    return true;
}

bool CanAssignToApp(std::uint32_t rights)
{
    // The same bit that enables the root commands in AdminCommandState.
    return (rights & 1u) != 0;
}

void RunAssignToApp(const CXBox& box, QWidget* parent)
{
    // Copies: the device may leave the list while the dialog is open.
    const std::string sn = box.m_strSN, name = box.m_strName, description = box.m_strDesc;
    CDlgASXRootAssignTo dlg(sn, name, description, nullptr, parent);
    RunModal(dlg);
}

TLogonAdminDialogs MakeLogonAdminDialogs()
{
    // The callbacks capture nothing and get server, port and parent at call time, so they may be
    // stored and called later.
    TLogonAdminDialogs dialogs;
    dialogs.registerGroup = [](const std::string& server, int port, QWidget* parent) {
        CDlgASXEntCreate dlg(server, port, nullptr, parent);
        RunModal(dlg);
    };
    dialogs.registerAccount = [](const std::string& server, int port, QWidget* parent) {
        CDlgASXUserCreate dlg(server, port, {}, nullptr, parent);
        RunModal(dlg);
    };
    dialogs.groupHelp = [](QWidget* parent) {
        CDlgASXEIDHelp dlg(parent);
        RunModal(dlg);
    };
    return dialogs;
}

} // namespace qvconsole
