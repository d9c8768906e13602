#include "console/devicewnd/ModuleMultiDocTemplate.h"

#include "common/text/qt/QtText.h"
#include "common/ui/ModalExit.h"
#include "console/devicewnd/BoxDoc.h"
#include "console/devicewnd/BoxFrame.h"
#include "console/devicewnd/BoxTabView.h"
#include "console/model/VQAppState.h"
#include "console/model/XDb.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMdiArea>

#include <algorithm>

namespace qvconsole {

CBoxSubWindow::CBoxSubWindow(CBoxDoc& doc, QWidget* parent) : QMdiSubWindow(parent), m_pDoc(&doc)
{
    setAttribute(Qt::WA_DeleteOnClose, false);
}

void CBoxSubWindow::closeEvent(QCloseEvent* event)
{
    // The document decides; the emptied window goes once this handler has returned.
    event->ignore();
    if (!m_pDoc)
        return;
    CModuleMultiDocTemplate& tmpl = m_pDoc->Template();
    tmpl.m_bInCloseEvent = true;
    m_pDoc->OnCloseDocument();
    tmpl.m_bInCloseEvent = false;
}

void CBoxDoc::OnCloseDocument()
{
    if (m_pBox) {
        CXBox& box = *m_pBox;
        box.m_bWndOpen = 0;
        if (m_pTabView)
            m_pTabView->Detach();
        if (const auto navi = App().m_hNaviWnd)
            qvsys::PostMsg(navi, WM_BOX_WINDOW, 1, static_cast<qvsys::LPARAM>(box.BoxId()));
    }
    m_pBox = nullptr;
    m_template.DestroyDoc(*this);
}

CModuleMultiDocTemplate::CModuleMultiDocTemplate(QMdiArea* area) : m_pArea(area) {}

CModuleMultiDocTemplate::~CModuleMultiDocTemplate()
{
    CloseAll();
    // Windows still waiting for a page's dialog to return: no loop runs for them again.
    while (!m_closing.empty()) {
        Entry entry = std::move(m_closing.back());
        m_closing.pop_back();
        Teardown(entry, false);
    }
    for (const QPointer<CBoxSubWindow>& sub : m_emptied)
        delete sub.data();
}

CBoxDoc* CModuleMultiDocTemplate::OpenBoxWindow(CXBox& box)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    auto doc = std::make_unique<CBoxDoc>(*this);
    doc->m_pBox = &box;
    doc->OnOpenDocument("");
    auto* sub = new CBoxSubWindow(*doc);
    auto* frame = new CBoxFrame(*doc, sub);
    doc->m_pFrame = frame;
    sub->setWidget(frame);
    CBoxDoc* result = doc.get();
    m_docs[result] = Entry{std::move(doc), sub};

    box.m_bWndOpen = 1;
    if (const auto navi = App().m_hNaviWnd)
        qvsys::PostMsg(navi, WM_BOX_WINDOW, 1, static_cast<qvsys::LPARAM>(box.BoxId()));
    if (m_pArea) {
        m_pArea->addSubWindow(sub);
        // The program's icon, not the toolkit's default on the window's title bar.
        sub->setWindowIcon(m_pArea->window()->windowIcon());
    }
    frame->TabView()->OnInitialUpdate();
    const std::string title = box.m_strName + ":" + box.m_strDesc;
    sub->setWindowTitle(qvtext::GbkToQString(title));
    sub->showMaximized();
    QApplication::restoreOverrideCursor();
    return result;
}

CBoxDoc* CModuleMultiDocTemplate::FindDoc(const CXBox& box) const
{
    for (const auto& [key, entry] : m_docs)
        if (entry.doc->m_pBox == &box)
            return entry.doc.get();
    return nullptr;
}

QMdiSubWindow* CModuleMultiDocTemplate::SubWindow(const CBoxDoc& doc) const
{
    const auto it = m_docs.find(&doc);
    return it == m_docs.end() ? nullptr : it->second.sub;
}

void CModuleMultiDocTemplate::CloseBoxWindow(CXBox& box)
{
    if (CBoxDoc* doc = FindDoc(box)) {
        doc->OnSaveDocument("");
        doc->OnCloseDocument();
    }
}

void CModuleMultiDocTemplate::RaiseBoxWindow(CXBox& box)
{
    if (CBoxDoc* doc = FindDoc(box))
        if (QMdiSubWindow* sub = SubWindow(*doc)) {
            if (m_pArea)
                m_pArea->setActiveSubWindow(sub);
            sub->raise();
        }
}

void CModuleMultiDocTemplate::CloseAll()
{
    while (!m_docs.empty())
        m_docs.begin()->second.doc->OnCloseDocument();
}

void CModuleMultiDocTemplate::DestroyDoc(CBoxDoc& doc)
{
    const auto it = m_docs.find(&doc);
    if (it == m_docs.end())
        return;
    Entry entry = std::move(it->second);
    m_docs.erase(it);
    CBoxSubWindow* sub = entry.sub;
    sub->m_pDoc = nullptr;
    if (qvui::ModalLoopWithin(*sub)) {
        // A page's dialog or menu runs its loop with the page's code under it: it ends now,
        // the pages go once that code has returned.
        m_closing.push_back(std::move(entry));
        qvui::AfterModalLoopsWithin(*sub, [this, sub] {
            const auto closing = std::find_if(m_closing.begin(), m_closing.end(),
                                              [sub](const Entry& e) { return e.sub == sub; });
            Entry done = std::move(*closing);
            m_closing.erase(closing);
            Teardown(done, false); // from a call queued on the window itself
        });
        Shelve(*sub);
        return;
    }
    Shelve(*sub);
    // Inside the window's own close handler, which still runs on it, the window waits.
    Teardown(entry, !m_bInCloseEvent);
}

void CModuleMultiDocTemplate::Shelve(CBoxSubWindow& sub)
{
    if (m_pArea)
        m_pArea->removeSubWindow(&sub);
    sub.hide();
}

void CModuleMultiDocTemplate::Teardown(Entry& entry, bool deleteNow)
{
    CBoxSubWindow* sub = entry.sub;
    // Every page reads the document as it goes, so the widgets always go first; and they go
    // now, so that no reply still queued for a page reaches it once its gateway is let go.
    delete sub->widget();
    entry.doc.reset();
    if (deleteNow) {
        delete sub;
        return;
    }
    std::erase_if(m_emptied, [](const QPointer<CBoxSubWindow>& p) { return p.isNull(); });
    m_emptied.emplace_back(sub);
    sub->deleteLater();
}

} // namespace qvconsole
