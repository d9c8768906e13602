#include "console/devicewnd/ItemMenu.h"

#include "common/text/qt/QtText.h"
#include "common/ui/PopupMenu.h"
#include "console/devicewnd/DiagRowsModel.h"

#include <QAbstractScrollArea>
#include <QCursor>
#include <QMenu>
#include <QTableView>

#include <memory>

namespace qvconsole {

void AddMenuItems(QMenu& menu, const TMenuItems& items)
{
    for (const auto& [id, text] : items) {
        if (id == 0)
            menu.addSeparator();
        else
            menu.addAction(qvtext::GbkToQString(text))->setData(id);
    }
}

QMenu* MakeItemMenu(QWidget* parent, const TMenuItems& items)
{
    auto* menu = new QMenu(parent);
    AddMenuItems(*menu, items);
    return menu;
}

int ExecItemMenu(QWidget* owner, const TMenuItems& items, const QAbstractScrollArea& view, const QPoint& pos)
{
    if (items.empty())
        return 0;
    QMenu menu(owner);
    AddMenuItems(menu, items);
    QAction* chosen = qvui::RunPopupMenu(menu, view.viewport()->mapToGlobal(pos));
    return chosen ? chosen->data().toInt() : 0;
}

int RightClickFirstRow(QTableView& view, const QPoint& pos)
{
    qvui::RightClickRow(view, pos);
    return FirstSelectedRow(view);
}

void RunCommandMenu(QMenu* menu, const std::function<void(int)>& command)
{
    const std::unique_ptr<QMenu> owned(menu);
    if (!owned)
        return;
    if (QAction* chosen = qvui::RunPopupMenu(*owned, QCursor::pos()))
        command(chosen->data().toInt());
}

} // namespace qvconsole
