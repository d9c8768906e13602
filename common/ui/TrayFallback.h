#pragma once
// Hiding a main window "into the tray" only works where there is a tray to bring it back from;
// elsewhere (a desktop without a notification area) the window is minimised instead, so the
// user can always get it back.
#include <optional>

class QWidget;

namespace qvui {

bool TrayAvailable();
// Tests may say whether a tray exists; nullopt asks the desktop again.
void SetTrayAvailability(std::optional<bool> available);
// Hides the window when a tray exists, else minimises it; returns true when it was hidden.
bool HideToTray(QWidget& window);

} // namespace qvui
