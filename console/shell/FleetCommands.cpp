// The main frame's device administration commands: the single windows of the menus, their
// enable and check states, and the navigator's configuration and state-change commands.
#include "console/shell/MainFrame.h"

#include "console/fleet/BoxBlackRSMgrWnd.h"
#include "console/fleet/BoxCfgAPatchWnd.h"
#include "console/fleet/BoxConfigSheet.h"
#include "console/fleet/BoxRSMgrWnd.h"
#include "console/fleet/BoxesExportAWnd.h"
#include "console/fleet/BoxesExportProjectWnd.h"
#include "console/fleet/BoxesRxCommST0Wnd.h"
#include "console/fleet/DlgMinitorRM.h"
#include "console/fleet/HPConfigWnd.h"
#include "console/fleet/XProjectSyncWnd.h"
#include "console/fleet/XUpdateAPatchWnd.h"
#include "console/fleet/XUpdateAutoWnd.h"
#include "console/fleet/XUpdateBPatchWnd.h"
#include "console/fleet/TestBoxMonitorWnd.h"
#include "console/fleet/UxRecordsWnd.h"
#include "console/model/XBox.h"
#include "console/shell/MainPanelNavi.h"
#include "console/shell/VQApp.h"

#include <QAction>

namespace qvconsole {

namespace {

// Maps menu and navigator commands to the fleet windows. Some windows are made on first use by
// Single and stay in their CVQApp slot; others are only shown from a slot that CreateFleetWindows
// fills, and this helper ignores a slot that is still empty. RunFleetCommand and
// RunFleetBoxCommand answer false for an id that is not theirs, which tells the caller to try
// elsewhere.
void ShowFleetWnd(CFleetWnd* wnd)
{
    if (!wnd)
        return;
    wnd->show();
    wnd->raise();
    wnd->activateWindow();
}

// Made on first use, hidden; then kept in its slot.
template <class T>
T* Single(QPointer<CFleetWnd>& slot, QWidget* frame)
{
    // A QPointer turns null when its window is destroyed, so the next command makes a new window
    // instead of using a dead one.
    if (!slot)
        slot = new T(frame);
    // The cast is unchecked: a given slot must be used with one T only.
    return static_cast<T*>(slot.data());
}

// Filled from the model and shown while hidden.
template <class T>
void ShowFilled(QPointer<CFleetWnd>& slot, QWidget* frame)
{
    T* wnd = Single<T>(slot, frame);
    // A window already on screen is left as it is, neither refilled nor raised. A hidden one is
    // filled before it is shown, so its list is as fresh as the moment of opening.
    if (wnd->isVisible())
        return;
    wnd->FillDeviceList();
    ShowFleetWnd(wnd);
}

} // namespace

// The pointer leads into the navigation pane, so it is good only as long as the pane lives; null
// when there is none.
const TNaviFilter* CMainFrame::NaviFilter()
{
    return m_pNavi ? &m_pNavi->Filter() : nullptr;
}

void CMainFrame::DeleteBoxItem(CXBox& box)
{
    if (m_pNavi)
        m_pNavi->DeleteBoxItem(box);
}

CXUpdateBPatchTaskMgr* CMainFrame::PatchTasks()
{
    return g_pApp ? g_pApp->m_pPatchTaskMgr.get() : nullptr;
}

bool CMainFrame::RunFleetCommand(int id)
{
    CVQApp* app = g_pApp;
    if (!app)
        return false;
    switch (id) {
    case ID_BOXCFG_APATCH:
        ShowFleetWnd(Single<CBoxCfgAPatchWnd>(app->m_pBoxCfgAPatchWnd, this));
        return true;
    // This command toggles. Hiding leaves the window in its slot, so the next click shows the same
    // object again.
    case ID_HPCONFIG: {
        CHPConfigWnd* wnd = Single<CHPConfigWnd>(app->m_pHPConfigWnd, this);
        if (wnd->isVisible())
            wnd->hide();
        else
            ShowFleetWnd(wnd);
        return true;
    }
    case ID_FW_APATCH:
        Single<CXUpdateAPatchWnd>(app->m_pXUpdateAPatchWnd, this)->ShowWithServerVersion();
        return true;
    case ID_TASK_BPATCH:
        ShowFleetWnd(Single<CXUpdateBPatchWnd>(app->m_pXUpdateBPatchWnd, this));
        return true;
    // Only shown, not made here: before CreateFleetWindows has run the slot is null and nothing
    // appears, yet the id still counts as handled.
    case ID_UX_RECORDS:
        ShowFleetWnd(app->m_pUxRecordsWnd);
        return true;
    case ID_BOXES_EXPORT:
        ShowFilled<CBoxesExportAWnd>(app->m_pBoxesExportAWnd, this);
        return true;
    case ID_BOXES_RXST:
        ShowFilled<CBoxesRxCommST0Wnd>(app->m_pBoxesRxCommST0Wnd, this);
        return true;
    case ID_BOXES_PROJECT:
        ShowFilled<CBoxesExportProjectWnd>(app->m_pBoxesExportProjectWnd, this);
        return true;
    case ID_MONITOR_CLIENT:
        ShowFleetWnd(app->m_pDlgMinitorRM);
        return true;
    case ID_MONITOR_TESTBOX:
        ShowFleetWnd(app->m_pTestBoxMonitorWnd);
        return true;
    case ID_BLACKLIST:
        ShowFleetWnd(app->m_pBoxBlackRSMgrWnd);
        return true;
    default:
        return false;
    }
}

void CMainFrame::UpdateFleetCommandStates()
{
    // Bit 0 opens the two monitors and the blacklist; ID_HPCONFIG needs bits 0 and 1 together. So
    // r = 1 enables the three but not ID_HPCONFIG, r = 2 enables none of the four, and r = 3
    // enables them all.
    const std::uint32_t r = App().m_dwRights;
    auto set = [this](int id, bool enabled) {
        if (QAction* a = Action(id))
            a->setEnabled(enabled);
    };
    for (int id : {ID_BOXCFG_APATCH, ID_FW_APATCH, ID_TASK_BPATCH, ID_UX_RECORDS, ID_BOXES_EXPORT, ID_BOXES_RXST, ID_BOXES_PROJECT})
        set(id, true);
    set(ID_HPCONFIG, (r & 3) == 3);
    for (int id : {ID_MONITOR_CLIENT, ID_MONITOR_TESTBOX, ID_BLACKLIST})
        set(id, (r & 1) != 0);
    CVQApp* app = g_pApp;
    // Reads the slots without making a window, so one that was never opened simply counts as
    // unchecked.
    const std::pair<int, CFleetWnd*> checked[] = {
        {ID_UX_RECORDS, app ? app->m_pUxRecordsWnd.data() : nullptr},
        {ID_BOXES_EXPORT, app ? app->m_pBoxesExportAWnd.data() : nullptr},
        {ID_BOXES_RXST, app ? app->m_pBoxesRxCommST0Wnd.data() : nullptr},
        {ID_BOXES_PROJECT, app ? app->m_pBoxesExportProjectWnd.data() : nullptr}};
    for (const auto& [id, wnd] : checked)
        if (QAction* a = Action(id)) {
            // Must come before setChecked, which Qt ignores on an action that is not checkable.
            a->setCheckable(true);
            a->setChecked(wnd && wnd->isVisible());
        }
}

bool CMainFrame::RunFleetBoxCommand(int commandId, CXBox& box)
{
    if (commandId == CMainPanelNavi::kCmdConfig) {
        RunBoxConfigSheet(box, this);
        return true;
    }
    if (commandId == CMainPanelNavi::kCmdAutoUpgrade) {
        CXUpdateAutoWnd::OpenFor(box);
        return true;
    }
    if (commandId == CMainPanelNavi::kCmdMaintenance) {
        CXProjectSyncWnd::OpenFor(box);
        return true;
    }
    if (commandId == CMainPanelNavi::kCmdStateChange) {
        CVQApp* app = g_pApp;
        // A null slot survives the cast as null; the command then does nothing but still counts as
        // handled.
        if (auto* wnd = app ? static_cast<CBoxRSMgrWnd*>(app->m_pBoxRSMgrWnd.data()) : nullptr)
            wnd->ShowForDevice(box.m_strSN, box.m_strName, box.m_strDesc);
        return true;
    }
    return false;
}

} // namespace qvconsole
