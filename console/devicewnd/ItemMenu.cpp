/*
 * Builds popup menus from lists of id and text and turns the user's choice back into an id.
 * AddMenuItems stores each id as its action's data, and ExecItemMenu and RunCommandMenu read it
 * from the action that comes back from the popup.
 */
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
        // Id 0 can never be a command, which leaves 0 free as ExecItemMenu's answer for nothing
        // chosen.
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
    auto menu = std::make_unique<QMenu>(owner);
    AddMenuItems(*menu, items);
    // pos counts from the viewport, which excludes a table's headers; mapping it from the view
    // itself would shift the popup.
    QAction* chosen = qvui::RunPopupMenu(std::move(menu), view.viewport()->mapToGlobal(pos));
    return chosen ? chosen->data().toInt() : 0;
}

int RightClickFirstRow(QTableView& view, const QPoint& pos)
{
    // The click has to change the selection first, because the next call reads it.
    qvui::RightClickRow(view, pos);
    return FirstSelectedRow(view);
}

void RunCommandMenu(QMenu* menu, const std::function<void(int)>& command)
{
    // The door owns the menu from here, its page as its parent: freed once, whichever goes first.
    if (QAction* chosen = qvui::RunPopupMenu(std::unique_ptr<QMenu>(menu), QCursor::pos()))
        command(chosen->data().toInt());
}

} // namespace qvconsole
