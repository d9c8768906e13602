/*
 * Passes what the platform dispatcher receives to the window concerned. Device replies look up the
 * open document of the gateway and then the page of one tab; if either is absent, the reply is
 * dropped. Logon results go to the logon link when one is set. The object holds plain pointers to
 * the link and the document template, so their owner must reset them to null before those objects
 * go away. It also counts the wait cursors it has set.
 */
#include "console/shell/ConsoleSeams.h"

#include "console/devicewnd/BoxDoc.h"
#include "console/devicewnd/BoxFormEzApp.h"
#include "console/devicewnd/BoxFormShell.h"
#include "console/devicewnd/BoxFormUDb.h"
#include "console/devicewnd/BoxTabView.h"
#include "console/devicewnd/ModuleMultiDocTemplate.h"
#include "console/shell/RMClientLogonLink.h"

#include <QApplication>
#include <QCursor>

namespace qvconsole {

// Hands out this during construction, while the members declared after m_replies are not yet
// initialised, so the handler's constructor must not call back into it.
CConsoleSeams::CConsoleSeams() : m_replies(nullptr, this) {}

CConsoleSeams::~CConsoleSeams()
{
    // Takes back each wait cursor still set, because Qt's override cursor belongs to the
    // application and would outlast this object.
    while (m_nWaitCursor > 0)
        ShowWaitCursor(false);
}

int CConsoleSeams::DispatchKMsg(std::unique_ptr<qvwire::TKMsg>& msg)
{
    return m_replies.Dispatch(msg);
}

bool CConsoleSeams::IsLogonDialogOpen() const
{
    // A link alone is not enough: without a waiter the dialog counts as closed.
    return m_pLogonLink && m_pLogonLink->HasWaiter();
}

void CConsoleSeams::OnLogonResult(int error, const std::string& text)
{
    if (m_pLogonLink)
        m_pLogonLink->DeliverLogonResult(error, text);
}

void CConsoleSeams::ShowWaitCursor(bool on)
{
    if (on) {
        // Qt stacks override cursors, so each one set needs its own restore: on, on, off still
        // leaves the wait cursor showing.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        ++m_nWaitCursor;
    } else if (m_nWaitCursor > 0) {
        // Guarded by the count, so a surplus "off" does not remove an override cursor set
        // elsewhere.
        QApplication::restoreOverrideCursor();
        --m_nWaitCursor;
    }
}

CBoxForm* CConsoleSeams::Page(const CXBox& box, int tab) const
{
    if (!m_pTemplate)
        return nullptr;
    // Looked up anew on each call and not cached, since the user can close a device window between
    // two replies.
    const CBoxDoc* doc = m_pTemplate->FindDoc(box);
    return doc && doc->m_pTabView ? doc->m_pTabView->Page(tab) : nullptr;
}

qvsys::MsgTargetId CConsoleSeams::FieldForwardingPage(const CXBox& box) const
{
    const CBoxForm* page = Page(box, CBoxTabView::kTabDX);
    // Id 0 stands for "no page open".
    return page ? page->TargetId() : 0;
}

qvsys::MsgTargetId CConsoleSeams::EzAppPage(const CXBox& box) const
{
    const CBoxForm* page = Page(box, CBoxTabView::kTabEzApp);
    return page ? page->TargetId() : 0;
}

void CConsoleSeams::OnAppConfigReply(CXBox& box, const qvwire::TKMsg& msg)
{
    // The cast is unchecked: it relies on the kTabEzApp tab holding a CBoxFormEzApp. The handlers
    // below for this tab rest on the same pairing, so a change of the page class must reach them
    // all. A null page stays null through the cast.
    if (auto* page = static_cast<CBoxFormEzApp*>(Page(box, CBoxTabView::kTabEzApp)))
        page->OnAppConfigReply(msg);
}

void CConsoleSeams::OnAppConfigSetReply(CXBox& box, const qvwire::TKMsg& msg)
{
    if (auto* page = static_cast<CBoxFormEzApp*>(Page(box, CBoxTabView::kTabEzApp)))
        page->OnAppConfigSetReply(msg);
}

void CConsoleSeams::OnAppTablesReply(CXBox& box, const qvwire::TKMsg& msg)
{
    if (auto* page = static_cast<CBoxFormEzApp*>(Page(box, CBoxTabView::kTabEzApp)))
        page->OnAppTablesReply(msg);
}

void CConsoleSeams::OnAppTagValuesReply(CXBox& box, const qvwire::TKMsg& msg)
{
    if (auto* page = static_cast<CBoxFormEzApp*>(Page(box, CBoxTabView::kTabEzApp)))
        page->OnAppTagValuesReply(msg);
}

void CConsoleSeams::OnAppEventsReply(CXBox& box, const qvwire::TKMsg& msg)
{
    if (auto* page = static_cast<CBoxFormEzApp*>(Page(box, CBoxTabView::kTabEzApp)))
        page->OnAppEventsReply(msg);
}

void CConsoleSeams::OnAppOperationReply(CXBox& box, const qvwire::TKMsg& msg)
{
    if (auto* page = static_cast<CBoxFormEzApp*>(Page(box, CBoxTabView::kTabEzApp)))
        page->OnAppOperationReply(msg);
}

void CConsoleSeams::OnAppExtDbReply(CXBox& box, const qvwire::TKMsg& msg)
{
    if (auto* page = static_cast<CBoxFormEzApp*>(Page(box, CBoxTabView::kTabEzApp)))
        page->OnAppExtDbReply(msg);
}

void CConsoleSeams::OnAppManualSetReply(CXBox& box, const qvwire::TKMsg& msg)
{
    if (auto* page = static_cast<CBoxFormEzApp*>(Page(box, CBoxTabView::kTabEzApp)))
        page->OnAppManualSetReply(msg);
}

void CConsoleSeams::OnShellDeviceReply(CXBox& box, const qvwire::TKMsg& msg)
{
    // Here the tab constant and the class must match as well: kTabShell with CBoxFormShell.
    if (auto* page = static_cast<CBoxFormShell*>(Page(box, CBoxTabView::kTabShell)))
        page->OnShellDeviceReply(msg);
}

void CConsoleSeams::ResetTagReport(CXBox& box)
{
    // The three tag handlers from here on pair kTabUDb with CBoxFormUDb.
    if (auto* page = static_cast<CBoxFormUDb*>(Page(box, CBoxTabView::kTabUDb)))
        page->ResetTagReport();
}

void CConsoleSeams::OnTagECatchSet(CXBox& box, const std::string& firstTag, std::int32_t rsn,
                                   const std::string& rss)
{
    // The page gets no box argument, as it was already found through the box.
    if (auto* page = static_cast<CBoxFormUDb*>(Page(box, CBoxTabView::kTabUDb)))
        page->OnTagECatchSet(firstTag, rsn, rss);
}

void CConsoleSeams::OnTagWriteReply(CXBox& box, const std::string& text, std::int32_t result,
                                    const std::string& resultText)
{
    if (auto* page = static_cast<CBoxFormUDb*>(Page(box, CBoxTabView::kTabUDb)))
        page->OnTagWriteReply(text, result, resultText);
}

} // namespace qvconsole
