/*
 * Turns log records into lines of a list on a single tab. DrainLog empties the queue through
 * AppendLog, and both check the calling thread before they touch the list.
 */
#include "porthub/core/shell/MainPanelOutput.h"

#include "common/sys/LogMgr.h"
#include "common/text/qt/QtText.h"
#include "porthub/core/shell/MainPanelOutputListCtrl.h"

#include <QFontDatabase>
#include <QTabWidget>
#include <QVBoxLayout>

namespace qvporthub {

CMainPanelOutput::CMainPanelOutput(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pTabs = new QTabWidget(this);
    m_pTabs->setDocumentMode(true);   // the flat style
    m_pList = new CMainPanelOutputListCtrl(m_pTabs);
    m_pList->setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    m_pTabs->addTab(m_pList, qvtext::GbkToQString(kTabTitle));
    layout->addWidget(m_pTabs);
}

void CMainPanelOutput::AppendLog(const qvsys::TLogItem& item)
{
    m_thread.Check("CMainPanelOutput::AppendLog");
    // The 1024th line is still kept; the 1025th takes the count over kMaxLines and empties the
    // list.
    m_pList->addItem(qvtext::GbkToQString(item.FormatLine()));
    // Reset rather than trim: bounds memory when nobody reads the pane.
    if (m_pList->count() > kMaxLines)
        m_pList->clear();
    else
        m_pList->scrollToBottom();
}

int CMainPanelOutput::DrainLog(qvsys::CQVLogMgr& queue)
{
    m_thread.Check("CMainPanelOutput::DrainLog");
    int count = 0;
    while (std::unique_ptr<qvsys::TLogItem> item = queue.Pop()) {
        AppendLog(*item);
        // Counts records taken, not lines left, so the result can exceed LineCount when AppendLog
        // has cleared the list on the way.
        ++count;
    }
    return count;
}

int CMainPanelOutput::LineCount() const
{
    return m_pList->count();
}

std::string CMainPanelOutput::LineText(int row) const
{
    // A row past the end gives a null item, so it ends as an empty string, just as an empty line
    // would.
    const QListWidgetItem* item = row >= 0 ? m_pList->item(row) : nullptr;
    return item ? qvtext::QStringToGbk(item->text()) : std::string();
}

} // namespace qvporthub
