#include "common/ui/PopupMenu.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QMenu>

namespace qvui {

namespace {
PopupMenuRunner& MenuRunner()
{
    static PopupMenuRunner runner;
    return runner;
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

QAction* RunPopupMenu(QMenu& menu, const QPoint& global)
{
    // A menu shows every separator it was given: two in a row stay two lines.
    menu.setSeparatorsCollapsible(false);
    if (const PopupMenuRunner& runner = MenuRunner())
        return runner(menu, global);
    return menu.exec(global);
}

PopupMenuRunner SetPopupMenuRunner(PopupMenuRunner runner)
{
    PopupMenuRunner previous = std::move(MenuRunner());
    MenuRunner() = std::move(runner);
    return previous;
}

} // namespace qvui
