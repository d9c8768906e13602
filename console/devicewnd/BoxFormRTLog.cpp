/*
 * Hosts the log list in a single tab and forwards the page's data notices to it, without touching
 * any record itself.
 */
#include "console/devicewnd/BoxFormRTLog.h"

#include "common/text/qt/QtText.h"
#include "console/devicewnd/BoxFormRTLogModule.h"
#include "console/model/XDb.h"
#include "console/platform/KMsgReplyHandler.h"

#include <QTabWidget>
#include <QVBoxLayout>

namespace qvconsole {

CBoxFormRTLog::CBoxFormRTLog(CBoxDoc& doc, QWidget* parent) : CBoxForm(doc, parent)
{
    m_pTabs = new QTabWidget(this);
    m_pModule = new CBoxFormRTLogModule(doc, m_pTabs);
    m_pTabs->addTab(m_pModule, qvtext::GbkToQString("在线日志"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pTabs);
}

void CBoxFormRTLog::OnBoxData(qvsys::WPARAM wParam, qvsys::LPARAM lParam)
{
    // Goes through the list page's own Post, with WM_BOX_DATA as the code, instead of calling its
    // OnBoxData directly.
    if (lParam == 0 && m_pModule)
        m_pModule->Post(WM_BOX_DATA, wParam, 0);
}

} // namespace qvconsole
