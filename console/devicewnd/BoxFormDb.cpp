/*
 * Hosts the point list and the basic information as inner tabs, and passes data notices and the
 * release of the box on to them. The index of the chosen tab lives in a variable shared by all
 * instances, so a new page opens where the user last switched.
 */
#include "console/devicewnd/BoxFormDb.h"

#include <QTabWidget>
#include <QVBoxLayout>

#include "common/text/qt/QtText.h"
#include "console/devicewnd/BoxDoc.h"
#include "console/devicewnd/BoxFormDbInfo.h"
#include "console/devicewnd/BoxFormDbSensor.h"
#include "console/devicewnd/XTagFODDlg.h"
#include "console/model/XDb.h"

namespace qvconsole {

namespace {
int g_nLastInnerTab = 0;
} // namespace

int CBoxFormDb::LastInnerTab()
{
    return g_nLastInnerTab;
}

// Members are initialised in the order of their declaration, so m_pTabs has to stay declared
// first: both pages take it as parent.
CBoxFormDb::CBoxFormDb(CBoxDoc& doc, QWidget* parent)
    : CBoxForm(doc, parent), m_pTabs(new QTabWidget(this)),
      m_pSensorPage(new CBoxFormDbSensor(doc, m_pTabs)),
      m_pInfoPage(new CBoxFormDbInfo(*doc.m_pBox, m_pTabs))
{
    m_pTabs->setDocumentMode(true);
    m_pTabs->addTab(m_pSensorPage, qvtext::GbkToQString("测点列表"));
    m_pTabs->addTab(m_pInfoPage, qvtext::GbkToQString("基本信息"));
    m_pTabs->setCurrentIndex(g_nLastInnerTab);
    // Connected after the tabs are added, because adding the first one already emits
    // currentChanged and would overwrite the remembered index with 0.
    connect(m_pTabs, &QTabWidget::currentChanged, this, [](int index) {
        // Qt reports -1 when no tab is left, which must not be remembered.
        if (index >= 0)
            g_nLastInnerTab = index;
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pTabs);
}

CBoxFormDb::~CBoxFormDb() = default;

void CBoxFormDb::LetGoOfBox()
{
    m_pInfoPage->LetGoOfBox();
    m_pSensorPage->LetGoOfBox();
}

void CBoxFormDb::OnBoxData(qvsys::WPARAM wParam, qvsys::LPARAM lParam)
{
    // A value-write notice concerns the point list alone, so the information page is spared a
    // rebuild.
    if (wParam != CXTagFODDlg::kPageValueWrite)
        m_pInfoPage->Post(WM_BOX_DATA, wParam, lParam);
    m_pSensorPage->Post(WM_BOX_DATA, wParam, lParam);
}

} // namespace qvconsole
