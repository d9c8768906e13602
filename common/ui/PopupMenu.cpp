#include "common/ui/PopupMenu.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPointer>

namespace qvui {

namespace {
PopupMenuRunner& MenuRunner()
{
    static PopupMenuRunner runner;
    return runner;
}

QAction* ExecMenu(QMenu& menu, const QPoint& global)
{
    // A menu shows every separator it was given: two in a row stay two lines.
    menu.setSeparatorsCollapsible(false);
    if (const PopupMenuRunner& runner = MenuRunner())
        return runner(menu, global);
    return menu.exec(global);
}
} // namespace

int RightClickRow(QAbstractItemView& view, const QPoint& pos)
{
    const QModelIndex index = view.indexAt(pos);
    if (index.isValid())
        return index.row();
    if (QItemSelectionModel* selection = view.selectionModel())
        selection->clearSelection();
    return -1;
}

QAction* RunPopupMenu(std::unique_ptr<QMenu> menu, const QPoint& global)
{
    if (!menu)
        return nullptr;
    // Its window owns it from here: a window that goes while the menu is open takes it along.
    const QPointer<QMenu> open = menu.release();
    QAction* chosen = ExecMenu(*open, global);
    if (!open)
        return nullptr;
    // Later: the caller still reads the chosen entry.
    open->deleteLater();
    return chosen;
}

PopupMenuRunner SetPopupMenuRunner(PopupMenuRunner runner)
{
    PopupMenuRunner previous = std::move(MenuRunner());
    MenuRunner() = std::move(runner);
    return previous;
}

} // namespace qvui
