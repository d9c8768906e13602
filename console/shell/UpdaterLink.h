#pragma once
// The console's side of the updater mailbox: QVPatcherLink.so loaded from the program
// folder and bound as side 1. The console only uses the window exchange: it learns the
// updater's window from the mailbox and posts it the show (240) and exit (255) codes.
#include "common/sys/SharedLib.h"
#include "common/sys/WindowRegistry.h"
#include "patcher/patcherlink/QVPatcherLink.h"

#include <sys/types.h>

#include <filesystem>

namespace qvconsole {

struct TUpdaterLink {
    qvsys::WindowId m_hPeerWnd = 0;          // last answer of QVPatcherLink_GetPeerHWnd
    std::filesystem::path m_strFolder;       // where QVPatcherLink.so is loaded from
    TQVPatcherLinkHandle* m_hLink = nullptr; // written by QVPatcherLink_Initialize
    qvsys::CSharedLib m_hModule;             // unloaded while unbound
    PFN_QVPatcherLink_Initialize m_pfnInitialize = nullptr;
    PFN_QVPatcherLink_Shutdown m_pfnShutdown = nullptr;
    PFN_QVPatcherLink_GetPeerHWnd m_pfnGetPeerHWnd = nullptr;
    PFN_QVPatcherLink_WriteLog m_pfnWriteLog = nullptr;
    PFN_QVPatcherLink_ReadLog m_pfnReadLog = nullptr;

    TUpdaterLink() = default;
    explicit TUpdaterLink(std::filesystem::path folder) : m_strFolder(std::move(folder)) {}
    TUpdaterLink(const TUpdaterLink&) = delete;
    TUpdaterLink& operator=(const TUpdaterLink&) = delete;

    bool IsBound() const { return m_hModule.IsLoaded() && m_hLink != nullptr; }
};

// Results of LoadQVPatcherLink.
enum : int {
    kLinkBound = 0,
    kLinkNoLibrary = -1,
    kLinkNoInitialize = -2,
    kLinkNoShutdownOrPeer = -3,
    kLinkNoWriteLog = -4,
    kLinkNoReadLog = -5,
    kLinkInitFailed = -9,
};

// Loads "QVPatcherLink.so" from link.m_strFolder, binds the five exports in order and opens
// the mailbox as the console's side with frameWnd as its window. Every failure leaves the
// link unbound (entry points cleared, library unloaded).
int LoadQVPatcherLink(TUpdaterLink& link, qvsys::WindowId frameWnd);

// Closes the mailbox when bound, unloads the library and deletes the link (which must come
// from new). Null is allowed.
void FreeQVPatcherLink(TUpdaterLink* link);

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
