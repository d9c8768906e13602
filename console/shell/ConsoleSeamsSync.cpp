// Replies to the batch firmware auto-upgrade window, and transfer lines and replies for a
// gateway's online maintenance and upgrade windows; dropped while the window does not exist.
#include "console/shell/ConsoleSeams.h"

#include "console/fleet/XProjectSyncWnd.h"
#include "console/fleet/XUpdateAPatchWnd.h"
#include "console/fleet/XUpdateAutoWnd.h"
#include "console/fleet/XUpdateBPatchWnd.h"
#include "console/model/XBox.h"
#include "console/platform/RMFrame.h"
#include "console/shell/VQApp.h"

namespace qvconsole {

namespace {

// Passes replies on to windows that are found in two ways. The project sync and auto-upgrade
// windows hang on the CXBox itself, so a reply reaches the window of that very device, while the
// two patch windows exist once and are looked up in CVQApp. Both ways end in a dynamic cast, and a
// null result drops the reply.
CXProjectSyncWnd* SyncWnd(const CXBox& box)
{
    return dynamic_cast<CXProjectSyncWnd*>(box.m_pSyncWnd.get());
}

CXUpdateBPatchWnd* PatchWnd()
{
    return g_pApp ? dynamic_cast<CXUpdateBPatchWnd*>(g_pApp->m_pXUpdateBPatchWnd.data()) : nullptr;
}

CXUpdateAPatchWnd* FirmwareWnd()
{
    return g_pApp ? dynamic_cast<CXUpdateAPatchWnd*>(g_pApp->m_pXUpdateAPatchWnd.data()) : nullptr;
}

} // namespace

void CConsoleSeams::OnPatchPlatformReply(const CRMFrame& frame)
{
    // The body is taken from the frame only when there is a window to receive it.
    if (auto* wnd = PatchWnd())
        wnd->OnPlatformReply(frame.Body());
}

void CConsoleSeams::OnPatchGatewayReply(const CRMFrame& frame)
{
    if (auto* wnd = PatchWnd())
        wnd->OnGatewayReply(frame.Body());
}

void CConsoleSeams::OnPatchRefreshReply(const qvwire::TKMsg& msg)
{
    if (auto* wnd = PatchWnd())
        wnd->OnRefreshReply(msg);
}

// Uses the same lookup as the three forwarding methods below, so true means that a reply for this
// box passed on now would reach a window.
bool CConsoleSeams::HasProjectSyncWnd(const CXBox& box) const
{
    return SyncWnd(box) != nullptr;
}

void CConsoleSeams::OnVerListReply(CXBox& box, const qvwire::TKMsg& msg)
{
    if (auto* wnd = SyncWnd(box))
        wnd->OnVerListReply(msg);
}

void CConsoleSeams::OnFileSyncReply(CXBox& box, const qvwire::TKMsg& msg)
{
    if (auto* wnd = SyncWnd(box))
        wnd->OnFileSyncReply(msg);
}

void CConsoleSeams::LogTransferStatus(const CXBox& box, const std::string& text, const std::string& text2,
                                      int param)
{
    // The window takes the number between the two texts, so param and text2 change places here.
    if (auto* wnd = SyncWnd(box))
        wnd->LogTransferStatus(text, param, text2);
}

// This reply belongs to one device and goes to the window held by its box; the set and list
// replies below go to the single firmware window instead.
void CConsoleSeams::OnAutoUpgradeReply(CXBox& box, const qvwire::TKMsg& msg)
{
    if (auto* wnd = dynamic_cast<CXUpdateAutoWnd*>(box.m_pAutoUpgWnd.get()))
        wnd->OnAutoUpgradeReply(msg);
}

void CConsoleSeams::OnAutoUpgradeSetReply(const qvwire::TKMsg& msg)
{
    if (auto* wnd = FirmwareWnd())
        wnd->OnAutoUpgradeSetReply(msg);
}

void CConsoleSeams::OnAutoUpgradeListReply(const qvwire::TKMsg& msg)
{
    if (auto* wnd = FirmwareWnd())
        wnd->OnAutoUpgradeListReply(msg);
}

} // namespace qvconsole
