#pragma once
// The console's side of the updater mailbox (bound as side 1). The console only uses the
// window exchange: it learns the updater's window from the mailbox and posts it the show
// (240) and exit (255) codes.
#include "common/sys/WindowRegistry.h"
#include "patcher/patcherlink/UpdaterLink.h"

#include <sys/types.h>

#include <filesystem>

namespace qvconsole {

// The console binds the mailbox as side 1 (LoadQVPatcherLink with QVPATCHERLINK_SIDE_CONSOLE).
using qvpatcher::FreeQVPatcherLink;
using qvpatcher::LoadQVPatcherLink;
using qvpatcher::TUpdaterLink;

// The updater's window as the mailbox gives it now (also kept in m_hPeerWnd); 0 when the link
// is unbound or the updater has no window there.
qvsys::WindowId QueryUpdaterWindow(TUpdaterLink& link);

// Posts WM_PATCHER_MAILBOX with wParam = lParam = code (PATCHER_MAIL_SHOW or
// PATCHER_MAIL_PEER_EXIT) to the updater's window; false when there is none to reach.
bool PostToUpdater(TUpdaterLink& link, int code);

// The updater program, "QVPatcher" in the program folder.
std::filesystem::path UpdaterProgram(const std::filesystem::path& appDir);
// Starts the updater from the program folder with no arguments (it keeps itself to one
// instance); its pid, or -1 when it could not be started.
pid_t StartUpdater(const std::filesystem::path& appDir);
// Whether an updater of this program folder runs.
bool IsUpdaterRunning(const std::filesystem::path& appDir);

} // namespace qvconsole
