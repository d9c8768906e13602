// Replies and transfer lines for a gateway's online maintenance window; dropped while the
// gateway has none.
#include "console/shell/ConsoleSeams.h"

#include "console/fleet/XProjectSyncWnd.h"
#include "console/model/XBox.h"

namespace qvconsole {

namespace {

CXProjectSyncWnd* SyncWnd(const CXBox& box)
{
    return dynamic_cast<CXProjectSyncWnd*>(box.m_pSyncWnd.get());
}

} // namespace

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
    if (auto* wnd = SyncWnd(box))
        wnd->LogTransferStatus(text, param, text2);
}

} // namespace qvconsole
