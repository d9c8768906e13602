/*
 * Gives a main window a usable size before maximising it, and raises it together with the modal
 * dialog that blocks it.
 */
#include "common/ui/MainWindowShow.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace qvui {

void ShowMaximized(QWidget& window)
{
    if (!window.testAttribute(Qt::WA_Resized)) {
        QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
        if (screen)
            window.setGeometry(screen->availableGeometry());
    }
    window.showMaximized();
}

void BringToFront(QWidget& window)
{
    window.raise();
    window.activateWindow();
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == &window)
        return;
    // Raising does not restore a minimised dialog, so that comes first.
    if (modal->isMinimized())
        modal->showNormal();
    modal->raise();
    modal->activateWindow();
}

} // namespace qvui
