/*
 * Keeps one chosen row, m_nChosen, in step with a table view for the windows derived from it. The
 * constructor builds the model and its view, and both mouse signals re-read the selection into
 * m_nChosen before a virtual hook runs, so MenuEntries, OnCommand and OnRowChosen can rely on it.
 * Refilling the rows resets it, because a row number means nothing once the rows are replaced.
 */
#include "console/fleet/FleetListWnd.h"

#include "common/text/qt/QtText.h"
#include "common/ui/PopupMenu.h"
#include "console/fleet/FleetGateways.h"
#include "console/fleet/FleetHost.h"

#include <QItemSelectionModel>
#include <QMenu>
#include <QTableView>
#include <QVBoxLayout>

#include <memory>

namespace qvconsole {

CFleetListWnd::CFleetListWnd(int templateId, const std::string& caption, QWidget* parent,
                             std::vector<TFleetColumn> columns, int snColumn)
    : CFleetWnd(templateId, caption, parent),
      m_pModel(new CFleetListModel(std::move(columns), snColumn, this))
{
    m_pView = m_pModel->MakeView(this);
    Layout()->setContentsMargins(0, 0, 0, 0);
    Layout()->addWidget(m_pView, 1);
    connect(m_pView, &QTableView::customContextMenuRequested, this, [this](const QPoint& pos) { OnRightClick(pos); });
    connect(m_pView, &QTableView::doubleClicked, this, [this] {
        m_nChosen = FirstSelectedRow(m_pView);
        OnRowChosen();
    });
    resize(900, 500);
}

QVBoxLayout* CFleetListWnd::Layout() const
{
    // The cast holds because the CFleetWnd constructor installs a QVBoxLayout; a derived window
    // must not replace it with another kind.
    return static_cast<QVBoxLayout*>(layout());
}

void CFleetListWnd::FillFromGateways(const std::function<CFleetListModel::Row(int, const CXBox&)>& cells,
                                     std::size_t limit)
{
    const auto boxes = FleetGateways(FleetBoxList(), FleetHost().NaviFilter(), limit);
    std::vector<CFleetListModel::Row> rows;
    rows.reserve(boxes.size());
    int n = 0;
    for (const CXBox* box : boxes)
        rows.push_back(cells(++n, *box));
    m_pModel->SetRows(std::move(rows));
    m_nChosen = -1;
}

std::vector<std::string> CFleetListWnd::ColumnTexts(int column) const
{
    std::vector<std::string> out;
    out.reserve(m_pModel->Count());
    for (int i = 0; i < m_pModel->Count(); ++i)
        out.push_back(m_pModel->Cell(i, column));
    return out;
}

void CFleetListWnd::ChooseRow(int row)
{
    if (row >= 0 && row < m_pModel->Count())
        m_pView->selectRow(row);
    else
        m_pView->clearSelection();
    // Read back from the view instead of storing row, so an out-of-range row, say 5 in a list of
    // 3, ends as -1.
    m_nChosen = FirstSelectedRow(m_pView);
}

void CFleetListWnd::OnRightClick(const QPoint& pos)
{
    qvui::RightClickRow(*m_pView, pos);
    m_nChosen = FirstSelectedRow(m_pView);
    const std::vector<TFleetMenuEntry> entries = MenuEntries();
    if (entries.empty())
        return;
    auto menu = std::make_unique<QMenu>(this);
    for (const TFleetMenuEntry& e : entries) {
        // Id 0 is taken by separators, so a command needs another id.
        if (e.id == 0) {
            menu->addSeparator();
            continue;
        }
        QAction* a = menu->addAction(qvtext::GbkToQString(e.text));
        // The id travels in the action's data, which is how the chosen entry gets back to
        // OnCommand.
        a->setData(e.id);
    }
    if (QAction* chosen = qvui::RunPopupMenu(std::move(menu), m_pView->viewport()->mapToGlobal(pos)))
        OnCommand(chosen->data().toInt());
}

} // namespace qvconsole
