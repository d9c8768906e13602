#pragma once
// How a program's main window comes onto the screen and to the front, with or without a
// window manager: a bare X server (Xvfb, a kiosk) maximises nothing, stacks only what the
// program itself raises and gives the input to whatever the program activates.
class QWidget;

namespace qvui {

// Shows the window maximised. A window not yet given a size first gets the free area of its
// screen, so that where nobody maximises it, it still opens as large as maximised would make it.
void ShowMaximized(QWidget& window);
// Brings the window to the front and then, over it, the modal dialog that holds the program's
// input (a logon or message box), which would otherwise stay behind the window it blocks.
void BringToFront(QWidget& window);

} // namespace qvui
