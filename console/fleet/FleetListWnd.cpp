#include "console/fleet/FleetListWnd.h"

#include "common/text/qt/QtText.h"

#include <QCursor>
#include <QItemSelectionModel>
#include <QMenu>
#include <QTableView>
#include <QVBoxLayout>

namespace qvconsole {

CFleetListWnd::CFleetListWnd(int templateId, const std::string& caption, QWidget* parent,
                             std::vector<TFleetColumn> columns, int snColumn)
    : CFleetWnd(templateId, caption, parent),
      m_pModel(new CFleetListModel(std::move(columns), snColumn, this))
{
    m_pView = m_pModel->MakeView(this);
    Layout()->setContentsMargins(0, 0, 0, 0);
    Layout()->addWidget(m_pView, 1);
    connect(m_pView, &QTableView::customContextMenuRequested, this, [this] { OnRightClick(); });
    connect(m_pView, &QTableView::doubleClicked, this, [this] {
        m_nChosen = FirstSelectedRow(m_pView);
        OnRowChosen();
    });
    resize(900, 500);
}

QVBoxLayout* CFleetListWnd::Layout() const
{
    return static_cast<QVBoxLayout*>(layout());
}

void CFleetListWnd::ChooseRow(int row)
{
    if (row >= 0 && row < m_pModel->Count())
        m_pView->selectRow(row);
    else
        m_pView->clearSelection();
    m_nChosen = FirstSelectedRow(m_pView);
}

void CFleetListWnd::OnRightClick()
{
    m_nChosen = FirstSelectedRow(m_pView);
    const std::vector<TFleetMenuEntry> entries = MenuEntries();
    if (entries.empty())
        return;
    QMenu menu(this);
    for (const TFleetMenuEntry& e : entries) {
        if (e.id == 0) {
            menu.addSeparator();
            continue;
        }
        QAction* a = menu.addAction(qvtext::GbkToQString(e.text));
        a->setData(e.id);
    }
    if (QAction* chosen = menu.exec(QCursor::pos()))
        OnCommand(chosen->data().toInt());
}

} // namespace qvconsole
