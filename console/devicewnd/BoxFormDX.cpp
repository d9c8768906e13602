/*
 * Hosts two views in tabs and hands each data notice to the one its wParam names.
 */
#include "console/devicewnd/BoxFormDX.h"

#include "common/text/qt/QtText.h"
#include "console/devicewnd/BoxFormDXDiag.h"
#include "console/devicewnd/BoxFormDXInfo.h"
#include "console/model/XDb.h"

#include <QTabWidget>
#include <QVBoxLayout>

namespace qvconsole {

CBoxFormDX::CBoxFormDX(CBoxDoc& doc, QWidget* parent) : CBoxForm(doc, parent)
{
    m_pTabs = new QTabWidget(this);
    m_pInfo = new CBoxFormDXInfo(doc, m_pTabs);
    m_pDiag = new CBoxFormDXDiag(doc, m_pTabs);
    m_pTabs->addTab(m_pInfo, qvtext::GbkToQString("运行参数"));
    m_pTabs->addTab(m_pDiag, qvtext::GbkToQString("诊断信息"));
    m_pTabs->setCurrentIndex(0);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pTabs);
}

// The notice is posted on rather than handled here; both views ignore its parameters and rebuild
// all their rows from the box, so a repeated notice does no harm.
void CBoxFormDX::OnBoxData(qvsys::WPARAM wParam, qvsys::LPARAM lParam)
{
    // By id: a view that is gone by the time the notice arrives drops it.
    if (wParam == 0)
        m_pInfo->Post(WM_BOX_DATA, 0, lParam);
    else if (wParam == 1)
        m_pDiag->Post(WM_BOX_DATA, 1, lParam);
}

} // namespace qvconsole
