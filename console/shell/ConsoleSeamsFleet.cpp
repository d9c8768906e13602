// The replies of the device administration windows: each goes to its window while the
// application holds it, and is dropped otherwise.
#include "console/shell/ConsoleSeams.h"

#include "console/fleet/BoxBlackRSMgrWnd.h"
#include "console/fleet/BoxRSMgrWnd.h"
#include "console/fleet/BoxesExportAWnd.h"
#include "console/fleet/BoxesExportProjectWnd.h"
#include "console/fleet/BoxesRxCommST0Wnd.h"
#include "console/fleet/DlgMinitorRM.h"
#include "console/fleet/HPConfigWnd.h"
#include "console/fleet/TestBoxMonitorWnd.h"
#include "console/fleet/UxRecordsWnd.h"
#include "console/shell/VQApp.h"

namespace qvconsole {

namespace {

// Forwards replies to the single fleet windows through the QPointer slots of CVQApp. The helper
// takes a pointer to such a slot, reads it from g_pApp and casts dynamically, so it gives null
// without an application, with an empty slot or with a window of another class. On null the
// forwarding methods do nothing and the two id getters return 0. Nothing is cached: the slot is
// read anew on each call, because a QPointer empties itself when its window is destroyed.
template <class T>
T* Wnd(QPointer<CFleetWnd> CVQApp::*slot)
{
    return g_pApp ? dynamic_cast<T*>((g_pApp->*slot).data()) : nullptr;
}

} // namespace

void CConsoleSeams::SetLibraryVersion(const std::string& sn, std::uint32_t version)
{
    if (auto* wnd = Wnd<CBoxesExportProjectWnd>(&CVQApp::m_pBoxesExportProjectWnd))
        wnd->SetLibraryVersion(sn, version);
}

void CConsoleSeams::OnSessionListReply(const qvwire::TKMsg& msg)
{
    if (auto* wnd = Wnd<CDlgMinitorRM>(&CVQApp::m_pDlgMinitorRM))
        wnd->OnSessionListReply(msg);
}

void CConsoleSeams::OnTestBoxListReply(const qvwire::TKMsg& msg)
{
    if (auto* wnd = Wnd<CTestBoxMonitorWnd>(&CVQApp::m_pTestBoxMonitorWnd))
        wnd->OnTestBoxListReply(msg);
}

void CConsoleSeams::OnReloadReply(const qvwire::TKMsg& msg)
{
    if (auto* wnd = Wnd<CHPConfigWnd>(&CVQApp::m_pHPConfigWnd))
        wnd->OnReloadReply(msg);
}

void CConsoleSeams::OnStatisticsReply(const qvwire::TKMsg& msg)
{
    if (auto* wnd = Wnd<CBoxesRxCommST0Wnd>(&CVQApp::m_pBoxesRxCommST0Wnd))
        wnd->OnStatisticsReply(msg);
}

void CConsoleSeams::OnDeviceInfoReply(const qvwire::TKMsg& msg)
{
    if (auto* wnd = Wnd<CBoxesExportAWnd>(&CVQApp::m_pBoxesExportAWnd))
        wnd->OnDeviceInfoReply(msg);
}

// Hands out an id instead of a pointer, so the caller keeps nothing that dangles once the window
// is gone; 0 means there is no window.
qvsys::MsgTargetId CConsoleSeams::UxRecordsWnd() const
{
    auto* wnd = Wnd<CUxRecordsWnd>(&CVQApp::m_pUxRecordsWnd);
    return wnd ? wnd->TargetId() : 0;
}

void CConsoleSeams::SetUxRecords(std::deque<qvwire::TUxRecord>&& records)
{
    // Without a window the move never takes place, and the caller's deque keeps its records.
    if (auto* wnd = Wnd<CUxRecordsWnd>(&CVQApp::m_pUxRecordsWnd))
        wnd->SetRecords(std::move(records));
}

qvsys::MsgTargetId CConsoleSeams::RSMgrWnd(bool black) const
{
    // The flag picks the slot here just as in HoldStateReply, so the same value of black names the
    // same window in both.
    if (black) {
        auto* wnd = Wnd<CBoxBlackRSMgrWnd>(&CVQApp::m_pBoxBlackRSMgrWnd);
        return wnd ? wnd->TargetId() : 0;
    }
    auto* wnd = Wnd<CBoxRSMgrWnd>(&CVQApp::m_pBoxRSMgrWnd);
    return wnd ? wnd->TargetId() : 0;
}

// Takes the message over. A window receives the ownership with the move; without one the message
// is freed when this method returns.
void CConsoleSeams::HoldStateReply(bool black, std::unique_ptr<qvwire::TKMsg> msg)
{
    if (black) {
        if (auto* wnd = Wnd<CBoxBlackRSMgrWnd>(&CVQApp::m_pBoxBlackRSMgrWnd))
            wnd->HoldReply(std::move(msg));
    } else if (auto* wnd = Wnd<CBoxRSMgrWnd>(&CVQApp::m_pBoxRSMgrWnd)) {
        wnd->HoldReply(std::move(msg));
    }
}

} // namespace qvconsole
