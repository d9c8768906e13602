#pragma once
// The message-box seam's real boxes: a QMessageBox for every qvsys::QvMessageBox call. Boxes
// asked for on a worker thread are shown on the GUI thread while the worker waits.
#include "common/sys/MessageBox.h"

namespace qvui {

// Makes QvMessageBox show real boxes from now on (programs call it once at start-up).
void InstallQtMessageBoxes();

// Shows one box and returns its IDOK/IDYES/... answer; a box closed without a button
// answers as qvsys::UnansweredMessageBoxResult does. Without a QApplication nothing shows.
int ShowQtMessageBox(const qvsys::MessageBoxRequest& request);

} // namespace qvui
