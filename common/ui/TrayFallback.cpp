/*
 * Hiding or minimising follows one process-wide override; while that is empty, the desktop is
 * asked on each call, so a tray that comes or goes later is noticed.
 */
#include "common/ui/TrayFallback.h"

#include <QSystemTrayIcon>
#include <QWidget>

namespace qvui {

namespace {
std::optional<bool> g_trayAvailability;
}

bool TrayAvailable()
{
    return g_trayAvailability ? *g_trayAvailability : QSystemTrayIcon::isSystemTrayAvailable();
}

void SetTrayAvailability(std::optional<bool> available)
{
    g_trayAvailability = available;
}

bool HideToTray(QWidget& window)
{
    if (TrayAvailable()) {
        window.hide();
        return true;
    }
    window.showMinimized();
    return false;
}

} // namespace qvui
