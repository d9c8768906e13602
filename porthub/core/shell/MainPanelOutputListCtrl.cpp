/*
 * Provides a list with fixed scroll bars and a context menu that can clear it. A menu request
 * builds the menu, runs it and passes the chosen id to OnCommand.
 */
#include "porthub/core/shell/MainPanelOutputListCtrl.h"

#include "common/text/qt/QtText.h"
#include "common/ui/PopupMenu.h"

#include <QContextMenuEvent>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenu>

namespace qvporthub {

namespace {

// The menu belongs to the MDI main frame; elsewhere (a dialog, a test window) it has none.
bool InMdiFrame(const QWidget* widget)
{
    // Looks at the top-level window that holds the list at the moment of the request, so the
    // answer can change when the list is moved to another window.
    auto* frame = qobject_cast<const QMainWindow*>(widget->window());
    return frame && qobject_cast<const QMdiArea*>(frame->centralWidget());
}

} // namespace

CMainPanelOutputListCtrl::CMainPanelOutputListCtrl(QWidget* parent) : QListWidget(parent)
{
    setObjectName(QStringLiteral("2"));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setUniformItemSizes(true);
}

std::unique_ptr<QMenu> CMainPanelOutputListCtrl::BuildContextMenu()
{
    if (!InMdiFrame(this))
        return nullptr;
    auto menu = std::make_unique<QMenu>(this);
    menu->addAction(qvtext::GbkToQString("清除(&C)"))->setData(kCmdClear);
    return menu;
}

void CMainPanelOutputListCtrl::OnCommand(int command)
{
    if (command == kCmdClear)
        clear();
}

void CMainPanelOutputListCtrl::contextMenuEvent(QContextMenuEvent* event)
{
    // Accepted even when no menu follows, so the request does not travel on to the parent widget.
    event->accept();
    if (std::unique_ptr<QMenu> menu = BuildContextMenu()) {
        if (QAction* chosen = qvui::RunPopupMenu(std::move(menu), event->globalPos()))
            OnCommand(chosen->data().toInt());
    }
    // The list takes the focus whether or not a menu was shown or an entry chosen.
    setFocus();
}

} // namespace qvporthub
