/*
 * Shows a channel's messages in a five-column list that fills the widget. The constructor only
 * makes the empty list; OnInitialUpdate, called once the view sits in its frame, sets up the
 * columns and gives the module its pointer to this view. A right click builds a fresh popup menu
 * each time.
 */
#include "porthub/core/shell/ModuleView.h"

#include "common/text/qt/QtText.h"
#include "common/ui/PopupMenu.h"
#include "porthub/core/model/Module.h"
#include "porthub/core/shell/ModuleDoc.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace qvporthub {

namespace {

struct TColumn {
    const char* title;
    int width;
};
// Widths are in pixels, 780 in total. The array length is tied to kColumnCount, which the loop in
// OnInitialUpdate relies on.
constexpr TColumn kColumns[CModuleView::kColumnCount] = {
    {"时间", 180}, {"类型", 40}, {"等级", 40}, {"来源", 160}, {"内容", 360},
};

} // namespace

CModuleView::CModuleView(CModuleDoc* doc, QWidget* parent)
    : QWidget(parent), m_pDoc(doc), m_pList(new QTreeWidget(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pList);
    m_pList->setObjectName(QString::number(kIdList));
    m_pList->setRootIsDecorated(false);
    m_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
}

void CModuleView::OnInitialUpdate()
{
    // Removes rows only, so a repeated call empties the list and sets the same columns again.
    m_pList->clear();
    QStringList titles;
    for (const TColumn& col : kColumns)
        titles << qvtext::GbkToQString(col.title);
    m_pList->setColumnCount(kColumnCount);
    m_pList->setHeaderLabels(titles);
    for (int i = 0; i < kColumnCount; ++i)
        m_pList->header()->resizeSection(i, kColumns[i].width);
    // The module can reach the list only after this, and a document without a module is accepted.
    if (m_pDoc && m_pDoc->m_pModule)
        m_pDoc->m_pModule->m_pView = this;
}

std::unique_ptr<QMenu> CModuleView::BuildContextMenu()
{
    auto menu = std::make_unique<QMenu>(this);
    // The popup is the menu's 编辑 sub-menu.
    for (const char* text : {"剪切", "复制", "粘贴"})
        menu->addAction(qvtext::GbkToQString(text));
    return menu;
}

void CModuleView::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept();
    std::unique_ptr<QMenu> menu = BuildContextMenu();
    // The edit commands have no handler in a channel window.
    qvui::RunPopupMenu(std::move(menu), event->globalPos());
}

} // namespace qvporthub
