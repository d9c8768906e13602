#include "console/devicewnd/ItemMenu.h"

#include "common/text/qt/QtText.h"

#include <QAbstractScrollArea>
#include <QMenu>

namespace qvconsole {

int ExecItemMenu(QWidget* owner, const TMenuItems& items, const QAbstractScrollArea& view, const QPoint& pos)
{
    if (items.empty())
        return 0;
    QMenu menu(owner);
    for (const auto& [id, text] : items) {
        if (id == 0)
            menu.addSeparator();
        else
            menu.addAction(qvtext::GbkToQString(text))->setData(id);
    }
    QAction* chosen = menu.exec(view.viewport()->mapToGlobal(pos));
    return chosen ? chosen->data().toInt() : 0;
}

} // namespace qvconsole
