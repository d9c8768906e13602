#include "porthub/core/shell/ModuleDoc.h"

#include "porthub/core/model/Module.h"
#include "porthub/core/shell/ModuleFrame.h"
#include "porthub/core/shell/ModuleMultiDocTemplate.h"

namespace qvporthub {

CModuleDoc::~CModuleDoc()
{
    if (m_pModule && m_pModule->m_pDoc == this)
        m_pModule->ClearWindowLinks();
    if (m_pFrame)
        m_pFrame->m_pDoc = nullptr;
}

void CModuleDoc::OnCloseDocument()
{
    // Every channel document is made with its channel; one without has nothing to close.
    if (!m_pModule)
        return;
    m_pModule->ClearWindowLinks();
    m_pModule = nullptr;
    if (CModuleFrame* frame = m_pFrame) {
        m_pFrame = nullptr;
        frame->m_pDoc = nullptr;
        frame->m_pModule = nullptr;
        frame->close();   // a frame already closing ignores this
    }
    if (m_bAutoDelete && m_pTemplate)
        m_pTemplate->RemoveDocument(this);   // deletes this
}

} // namespace qvporthub
