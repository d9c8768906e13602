#pragma once
// The binding of the mailbox library that both programs use: QVPatcherLink.so loaded from
// the program folder at run time and opened as one side (the updater 0, the console 1).
#include "common/sys/SharedLib.h"
#include "common/sys/WindowRegistry.h"
#include "patcher/patcherlink/QVPatcherLink.h"

#include <filesystem>

namespace qvpatcher {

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
// the mailbox as the given side (QVPATCHERLINK_SIDE_UPDATER or QVPATCHERLINK_SIDE_CONSOLE)
// with ownWnd as its window. Every failure leaves the link unbound (entry points cleared,
// library unloaded).
int LoadQVPatcherLink(TUpdaterLink& link, qvsys::WindowId ownWnd, int side);

// Closes the mailbox when bound, unloads the library and deletes the link (which must come
// from new). Null is allowed.
void FreeQVPatcherLink(TUpdaterLink* link);

} // namespace qvpatcher
