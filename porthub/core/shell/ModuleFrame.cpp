/*
 * Ties the life of an MDI child window to its document: whichever way the window ends, the
 * document is closed once.
 */
#include "porthub/core/shell/ModuleFrame.h"

#include "porthub/core/shell/ModuleDoc.h"
#include "porthub/core/shell/ModuleView.h"

#include <QCloseEvent>

namespace qvporthub {

CModuleFrame::CModuleFrame(QWidget* parent) : QMdiSubWindow(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
}

CModuleFrame::~CModuleFrame()
{
    // Destroyed without a close (its MDI area went first): close the document now.
    if (CModuleDoc* doc = m_pDoc) {
        // Both links are cut first, so OnCloseDocument finds no frame and does not call close() on
        // one being destroyed.
        m_pDoc = nullptr;
        doc->m_pFrame = nullptr;
        doc->OnCloseDocument();
    }
}

CModuleView* CModuleFrame::View() const
{
    return dynamic_cast<CModuleView*>(widget());
}

void CModuleFrame::closeEvent(QCloseEvent* event)
{
    if (CModuleDoc* doc = m_pDoc) {
        // With m_pDoc cleared here, the destructor that follows through WA_DeleteOnClose does not
        // close the document again.
        m_pDoc = nullptr;
        doc->m_pFrame = nullptr;
        doc->OnCloseDocument();
    }
    QMdiSubWindow::closeEvent(event);
}

} // namespace qvporthub
