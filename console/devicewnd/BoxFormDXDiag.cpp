/*
 * Lists the diagnostics of forwarding objects as a flat table in which each object's row is
 * followed by the rows of its items. Refresh merely sends a request; the table changes when
 * OnBoxData runs and reads what the box then holds. The copy command turns the selected rows into
 * text with the helpers shared with the run-parameter view.
 */
#include "console/devicewnd/BoxFormDXDiag.h"
#include "common/ui/PopupMenu.h"

#include "common/text/StringFormat.h"
#include "common/text/TimeText.h"
#include "common/text/qt/QtText.h"
#include "console/devicewnd/BoxFormDXInfo.h"
#include "console/devicewnd/DiagRowsModel.h"
#include "console/devicewnd/ItemMenu.h"
#include "console/model/XBox.h"
#include "console/platform/RMClientWnd.h"

#include <QMenu>
#include <QTableView>
#include <QVBoxLayout>

#include <memory>

namespace qvconsole {

CBoxFormDXDiag::CBoxFormDXDiag(CBoxDoc& doc, QWidget* parent) : CBoxForm(doc, parent)
{
    // Both kinds of row built in OnBoxData must supply five cells in this order.
    m_pModel = new CDiagRowsModel(
        {{"对象", 160}, {"时间", 260, EColumnText::Stamp}, {"ID|Conn", 90}, {"状态", 160}, {"信息", 320}}, this);
    m_pList = m_pModel->MakeView(this, true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pList);
    connect(m_pList, &QWidget::customContextMenuRequested, this, &CBoxFormDXDiag::OnRClickList);
}

void CBoxFormDXDiag::OnBoxData(qvsys::WPARAM, qvsys::LPARAM)
{
    std::vector<CDiagRowsModel::Row> rows;
    for (const auto& rec : Box().m_lstDxDiag) {
        // An object without a time, that is zero or less, shows dashes instead of a formatted
        // date.
        rows.push_back({rec.m_strObject, rec.m_nTime > 0 ? qvtext::TimeToText(rec.m_nTime) : "---",
                        qvtext::FormatStdString("%d", rec.m_nNumber),
                        qvtext::FormatStdString("%d", rec.m_nState),
                        qvtext::FormatStdString("Err:%d Tips:", rec.m_nError) + rec.m_strTips});
        // Item rows leave the object cell empty, which marks them as belonging to the object row
        // above; sorting or filtering the table would lose that link.
        for (const auto& item : rec.m_items)
            rows.push_back({"", qvtext::TimeToText(item.m_nTime), qvtext::FormatStdString("%d", item.m_nNumber),
                            qvtext::FormatStdString("%d", item.m_nState), item.m_strText});
    }
    m_pModel->SetRows(std::move(rows));
}

void CBoxFormDXDiag::Refresh()
{
    if (CRMClientWnd* link = ConnectedLink())
        link->SendKMsg(Box().m_strSN, 0, 0, {}, qvwire::KMSG_FETCH_DX_DIAG, 1, 0, {}, nullptr, 0);
}

void CBoxFormDXDiag::OnCommand(int id)
{
    if (id == kIdRefresh)
        Refresh();
    else if (id == kIdCopyRows)
        CopySelectedRows();
}

QMenu* CBoxFormDXDiag::BuildContextMenu()
{
    return MakeItemMenu(this, {{kIdRefresh, "刷新"}, {0, ""}, {kIdCopyRows, "复制选中行"}});
}

void CBoxFormDXDiag::OnRClickList(const QPoint& pos)
{
    // The click is applied to the list before the menu opens, since the copy command works on
    // whatever rows are selected when it runs.
    qvui::RightClickRow(*m_pList, pos);
    RunCommandMenu(BuildContextMenu(), [this](int id) { OnCommand(id); });
}

std::string CBoxFormDXDiag::SelectedRowsText() const
{
    return RowsText(*m_pModel, SelectedRows(*m_pList));
}

void CBoxFormDXDiag::CopySelectedRows()
{
    CopyTextToClipboard(this, SelectedRowsText());
}

} // namespace qvconsole
