/*
 * Lists the tags of one group for one tab and carries out menu commands on the tag last
 * right-clicked. The page calls ShowGroup, which passes group, tab and row count to the record
 * model that the table view reads. A right click sets m_pTag, and the command that follows uses
 * it. m_pGroup and m_pTag are plain pointers into the library, so Reset has to run before the
 * library goes away.
 */
#include "console/devicewnd/BoxFormUDbTagReport.h"

#include "common/sys/MessageBox.h"
#include "common/text/qt/QtText.h"
#include "console/devicewnd/BoxDoc.h"
#include "console/devicewnd/BoxForm.h"
#include "console/devicewnd/BoxFormUDb.h"
#include "console/devicewnd/ItemMenu.h"
#include "console/devicewnd/ReportUDbTagRecord.h"
#include "console/devicewnd/UDbTagExceptionWnd.h"
#include "console/devicewnd/UDbTagFODWnd.h"
#include "console/model/UDbGroup.h"
#include "console/model/XBox.h"
#include "console/platform/KMsgReplyHandler.h"
#include "console/platform/RMClientWnd.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QTableView>
#include <QVBoxLayout>

namespace qvconsole {

CBoxFormUDbTagReport::CBoxFormUDbTagReport(CBoxDoc& doc, QWidget* parent)
    : QWidget(parent), m_doc(doc), m_pRecord(new CReportUDbTagRecord(this)), m_pView(new QTableView(this))
{
    m_pView->setObjectName(QString::number(kIdReport));
    m_pView->setModel(m_pRecord);
    m_pView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pView->setContextMenuPolicy(Qt::CustomContextMenu);
    // Fixed row heights keep a list of 100 000 rows from measuring every row.
    m_pView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_pView->verticalHeader()->setVisible(false);
    m_pView->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    for (int c = 0; c < CReportUDbTagRecord::kColumnCount; ++c)
        SetReportColumn(*m_pView, c, CReportUDbTagRecord::Column(c));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pView);
    connect(m_pView, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { OnContextMenu(pos); });
}

CBoxFormUDbTagReport::~CBoxFormUDbTagReport() = default;

void CBoxFormUDbTagReport::ShowGroup(CUDbObject* group, int tab)
{
    m_pGroup = group;
    m_nTab = tab;
    m_pTag = nullptr;
    // The model is emptied first, so a null group leaves an empty list; otherwise SetRowCount
    // fills it again below.
    m_pRecord->SetGroup(nullptr, tab, 0);
    m_bRefill = true;
    int rows = 0;
    // The row count is read from the group's counter for this tab. An object that is no CUDbGroup,
    // or tab -1, gives 0 rows.
    if (auto* g = dynamic_cast<CUDbGroup*>(group))
        rows = tab >= 0 && tab <= 12 ? g->m_anCount[static_cast<std::size_t>(tab)] : 0;
    if (group)
        SetRowCount(rows);
    Redraw();
}

void CBoxFormUDbTagReport::SetRowCount(int rows)
{
    // Lets one fill through after ShowGroup or Reset has raised the flag; a further call changes
    // nothing.
    if (!m_bRefill)
        return;
    m_bRefill = false;
    m_pRecord->SetGroup(dynamic_cast<CUDbGroup*>(m_pGroup), m_nTab, rows);
}

void CBoxFormUDbTagReport::Reset()
{
    m_nTab = -1;
    m_pGroup = nullptr;
    m_pTag = nullptr;
    // The model must let go of the group too, or the next paint would read tags that are gone.
    m_pRecord->SetGroup(nullptr, -1, 0);
    m_bRefill = true;
    Redraw();
}

void CBoxFormUDbTagReport::Redraw()
{
    m_pRecord->Redraw();
}

std::vector<std::pair<int, std::string>> CBoxFormUDbTagReport::OnRightClick(int row)
{
    // A click outside the rows also drops the tag chosen earlier, so no later command can act on
    // it.
    if (row < 0 || row >= m_pRecord->rowCount()) {
        m_pTag = nullptr;
        return {};
    }
    // A row within range may still yield no tag; the menu then holds only the refresh.
    m_pTag = const_cast<CUDbTag*>(m_pRecord->TagAt(row));
    std::vector<std::pair<int, std::string>> menu{{kCmdRefresh, "刷新"}};
    if (m_pTag) {
        menu.insert(menu.end(), {{0, ""}, {kCmdWrite, "下置数据"}, {0, ""}, {kCmdECatch, "异常捕捉"},
                                 {0, ""}, {kCmdCopy, "复制"}});
    }
    return menu;
}

void CBoxFormUDbTagReport::OnContextMenu(const QPoint& pos)
{
    const QModelIndex index = m_pView->indexAt(pos);
    if (const int id = ExecItemMenu(this, OnRightClick(index.isValid() ? index.row() : -1), *m_pView, pos))
        OnCommand(id);
}

void CBoxFormUDbTagReport::OnCommand(int id)
{
    // The two windows belong to the page, not to this report. Once the page is gone the pointer is
    // null, and write and capture do nothing.
    auto* page = dynamic_cast<CBoxFormUDb*>(m_doc.m_pUDbPage);
    switch (id) {
    case kCmdRefresh:
        Refresh();
        break;
    case kCmdWrite:
        if (m_pTag && page && page->FODWnd())
            page->FODWnd()->ShowForTag(m_pTag->GetPath(true), m_pTag->m_strDesc, m_doc.m_pBox);
        break;
    case kCmdECatch:
        if (m_pTag && page && page->ExceptionWnd())
            page->ExceptionWnd()->ShowForTag(m_pTag->GetPath(true), m_pTag->m_strDesc, m_doc.m_pBox);
        break;
    case kCmdCopy:
        Copy();
        break;
    default:
        break;
    }
}

// Tests link, connection and then group and box, and tells the user about the first that fails.
void CBoxFormUDbTagReport::Refresh()
{
    CRMClientWnd* link = CBoxForm::Link();
    if (!link) {
        qvsys::QvMessageBox("网络异常", "提示");
        return;
    }
    if (!link->IsConnected()) {
        qvsys::QvMessageBox("网络中断", "提示");
        return;
    }
    if (!m_pGroup || !m_doc.m_pBox) {
        qvsys::QvMessageBox("参数获取异常", "提示");
        return;
    }
    // Asks for the whole group by its path; the tab is not sent, so a report of one type requests
    // the same values as the list of all tags.
    link->SendKMsg(m_doc.m_pBox->m_strSN, 0, 0, {}, KMSG_FETCH_BOX_RTVALUE, 0, 0, m_pGroup->GetPath(true),
                   nullptr, 0);
}

void CBoxFormUDbTagReport::Copy()
{
    if (!m_pTag)
        return;
    // The system clipboard takes Unicode text; the GBK text is converted at this boundary.
    QApplication::clipboard()->setText(qvtext::GbkToQString(CReportUDbTagRecord::CopyText(*m_pTag)));
}

} // namespace qvconsole
