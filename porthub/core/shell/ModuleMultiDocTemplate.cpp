/*
 * Builds a channel window from three factories and ties module, document, frame and view together
 * with plain pointers. OpenModuleWindow stores a new document in m_docs, lets it load, has
 * CreateNewFrame make the frame and view, and then runs the view's initial update, sets the title
 * and shows the window. Failures after the document is stored go through RemoveDocument, which
 * drops the owner and closes a frame still linked to it. m_docs owns the documents; the pointers
 * handed around do not.
 */
#include "porthub/core/shell/ModuleMultiDocTemplate.h"

#include "common/sys/MessageBox.h"
#include "common/text/qt/QtText.h"
#include "porthub/core/model/Module.h"
#include "porthub/core/shell/ModuleDoc.h"
#include "porthub/core/shell/ModuleFrame.h"
#include "porthub/core/shell/ModuleView.h"

#include <QApplication>
#include <QMdiArea>

#include <algorithm>

namespace qvporthub {

namespace {

void Message(const char* text)
{
    qvsys::QvMessageBox(text);
}

class CWaitCursor {
public:
    CWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~CWaitCursor() { QApplication::restoreOverrideCursor(); }
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
};

} // namespace

CModuleMultiDocTemplate::CModuleMultiDocTemplate(int resourceId, QMdiArea* area, DocFactory doc,
                                                 FrameFactory frame, ViewFactory view)
    : m_nIDResource(resourceId),
      m_pArea(area),
      m_docFactory(std::move(doc)),
      m_frameFactory(std::move(frame)),
      m_viewFactory(std::move(view))
{
}

CModuleMultiDocTemplate::~CModuleMultiDocTemplate()
{
    // Done in the destructor body, while m_docs and the other members still exist, because each
    // document points back here through m_pTemplate.
    CloseAllDocuments();
}

std::unique_ptr<CModuleMultiDocTemplate> CModuleMultiDocTemplate::MakeDefault(QMdiArea* area)
{
    return std::make_unique<CModuleMultiDocTemplate>(
        kDefaultResource, area, [] { return std::make_unique<CModuleDoc>(); },
        [] { return new CModuleFrame; }, [](CModuleDoc& doc) { return new CModuleView(&doc); });
}

CModuleDoc* CModuleMultiDocTemplate::OpenModuleWindow(int /*reserved*/, CModule* module,
                                                      bool makeVisible)
{
    // An empty factory gives a null document and ends in the same message as a null module. With a
    // null module the new document is destroyed on return.
    std::unique_ptr<CModuleDoc> made = m_docFactory ? m_docFactory() : nullptr;
    if (!made || !module) {
        Message("CDocTemplate::CreateNewDocument returned NULL.\n");
        return nullptr;
    }
    CModuleDoc* doc = made.get();
    doc->m_pTemplate = this;
    // The list takes ownership before loading starts, so RemoveDocument can find the document on
    // the failure paths below. Moving the unique_ptr leaves doc valid.
    m_docs.push_back(std::move(made));

    module->m_pDoc = doc;
    doc->m_pModule = module;
    bool opened;
    {
        // The inner block restores the cursor before a failure message can appear.
        CWaitCursor wait;
        opened = doc->OnOpenDocument(module->m_strDocPath);
    }
    if (!opened) {
        Message("CDocument::OnOpenDocument returned FALSE.\n");
        // Leave the channel without a link to a document that never opened.
        RemoveDocument(doc);
        return nullptr;
    }
    if (!module->m_strDocPath.empty())
        doc->m_strPathName = module->m_strDocPath;

    const bool autoDelete = doc->m_bAutoDelete;
    // Auto-delete is off while the frame is made, and the former value is put back before the
    // result is tested, so success and failure both leave the flag as it was.
    doc->m_bAutoDelete = false;
    CModuleFrame* frame = CreateNewFrame(module, doc, nullptr);
    doc->m_bAutoDelete = autoDelete;
    if (!frame) {
        Message("CModuleMultiDocTemplate::CreateNewFrame returned NULL.\n");
        RemoveDocument(doc);
        return nullptr;
    }

    module->m_bWndOpen = true;
    if (CModuleView* view = frame->View())
        view->OnInitialUpdate();
    frame->setWindowTitle(qvtext::GbkToQString(module->m_strName));
    if (makeVisible)
        frame->show();
    // Cleared last, so changes made while loading and building the window do not count as edits.
    doc->m_bModified = false;
    return doc;
}

CModuleFrame* CModuleMultiDocTemplate::CreateNewFrame(CModule* module, CModuleDoc* doc,
                                                      CModuleFrame* /*other*/)
{
    // The document's class is CModuleDoc by type; the other checks stay.
    const char* failure = nullptr;
    // The first failed check decides the message: with resource 0 and no frame factory, only the
    // resource is reported. A factory that returns null gets no message here; OpenModuleWindow
    // reports it.
    if (!doc)
        failure = "Error:CreateNewFrame->Document Is Invalid!";
    else if (m_nIDResource == 0)
        failure = "Error:CreateNewFrame->m_nIDResource Is zero!";
    else if (!m_frameFactory)
        failure = "Error:CreateNewFrame->ChildFrame Class invalid!";
    else if (!m_viewFactory)
        failure = "Error:CreateNewFrame->View Class invalid!";
    if (failure) {
        Message(failure);
        return nullptr;
    }
    CModuleFrame* frame = m_frameFactory();
    if (!frame)
        return nullptr;
    frame->m_pModule = module;
    if (module)
        module->m_pFrame = frame;
    CModuleView* view = m_viewFactory(*doc);
    if (!view) {
        // The frame has not joined the MDI area yet, so it is deleted here, after the module's
        // pointer to it is cleared.
        if (module)
            module->m_pFrame = nullptr;
        delete frame;
        return nullptr;
    }
    frame->setWidget(view);
    frame->m_pDoc = doc;
    doc->m_pFrame = frame;
    // From here the area owns the frame, as addSubWindow reparents it.
    if (m_pArea)
        m_pArea->addSubWindow(frame);
    return frame;
}

void CModuleMultiDocTemplate::RemoveDocument(CModuleDoc* doc)
{
    auto it = std::find_if(m_docs.begin(), m_docs.end(),
                           [doc](const auto& owned) { return owned.get() == doc; });
    if (it == m_docs.end())
        return;
    // The entry leaves the list before the frame closes, so a nested call for the same document
    // finds nothing and returns. Both links between document and frame are cut first, and the
    // document itself dies at the end of this function.
    std::unique_ptr<CModuleDoc> owned = std::move(*it);
    m_docs.erase(it);
    if (CModuleFrame* frame = owned->m_pFrame) {
        owned->m_pFrame = nullptr;
        frame->m_pDoc = nullptr;
        frame->close();
    }
}

void CModuleMultiDocTemplate::CloseAllDocuments()
{
    // Every round removes the last document, so the loop ends. If OnCloseDocument already removed
    // it, RemoveDocument only compares the old pointer with the entries and finds no match.
    while (!m_docs.empty()) {
        CModuleDoc* doc = m_docs.back().get();
        doc->OnCloseDocument();
        // A document without a channel (or not auto-deleting) stays: drop it here.
        RemoveDocument(doc);
    }
}

} // namespace qvporthub
