/*
 * Binds the mailbox library at run time and opens it as one side, so that the program reaches the
 * mailbox through function pointers held in the link. LoadQVPatcherLink drops an earlier binding,
 * loads the library, looks up the exports and initializes; a failure on the way goes through Fail,
 * which clears the link and hands back the code. FreeQVPatcherLink closes the mailbox before it
 * unloads the library.
 */
#include "patcher/patcherlink/UpdaterLink.h"

#include "common/sys/WinFileNames.h"

namespace qvpatcher {

namespace {

// The pointers lead into the library, so none may outlive the unload. The folder is kept, which
// lets the same link be loaded again.
void Unbind(TUpdaterLink& link)
{
    link.m_pfnInitialize = nullptr;
    link.m_pfnShutdown = nullptr;
    link.m_pfnGetPeerHWnd = nullptr;
    link.m_pfnWriteLog = nullptr;
    link.m_pfnReadLog = nullptr;
    link.m_hLink = nullptr;
    link.m_hPeerWnd = 0;
    link.m_hModule.Unload();
}

int Fail(TUpdaterLink& link, int code)
{
    Unbind(link);
    return code;
}

} // namespace

int LoadQVPatcherLink(TUpdaterLink& link, qvsys::WindowId ownWnd, int side)
{
    // A second load must not leak the first binding's mailbox slot.
    if (link.IsBound() && link.m_pfnShutdown)
        link.m_pfnShutdown(&link.m_hLink);
    Unbind(link);

    const auto file = link.m_strFolder / qvsys::NativeFileName("QVPatcherLink.dll");
    if (!link.m_hModule.Load(file))
        return Fail(link, kLinkNoLibrary);

    qvsys::CSharedLib& lib = link.m_hModule;
    link.m_pfnInitialize = lib.Function<PFN_QVPatcherLink_Initialize>("QVPatcherLink_Initialize");
    if (!link.m_pfnInitialize)
        return Fail(link, kLinkNoInitialize);
    link.m_pfnShutdown = lib.Function<PFN_QVPatcherLink_Shutdown>("QVPatcherLink_Shutdown");
    if (!link.m_pfnShutdown)
        return Fail(link, kLinkNoShutdownOrPeer);
    link.m_pfnGetPeerHWnd = lib.Function<PFN_QVPatcherLink_GetPeerHWnd>("QVPatcherLink_GetPeerHWnd");
    if (!link.m_pfnGetPeerHWnd)
        return Fail(link, kLinkNoShutdownOrPeer);
    link.m_pfnWriteLog = lib.Function<PFN_QVPatcherLink_WriteLog>("QVPatcherLink_WriteLog");
    if (!link.m_pfnWriteLog)
        return Fail(link, kLinkNoWriteLog);
    link.m_pfnReadLog = lib.Function<PFN_QVPatcherLink_ReadLog>("QVPatcherLink_ReadLog");
    if (!link.m_pfnReadLog)
        return Fail(link, kLinkNoReadLog);

    // A zero result without a handle also counts as a failure, since IsBound needs the handle.
    if (link.m_pfnInitialize(&link.m_hLink, side, ownWnd) != 0 || !link.m_hLink)
        return Fail(link, kLinkInitFailed);
    return kLinkBound;
}

void FreeQVPatcherLink(TUpdaterLink* link)
{
    if (!link)
        return;
    // Shutdown's code lives in the library, so it has to run before Unbind unloads it.
    if (link->m_pfnShutdown && link->m_hLink)
        link->m_pfnShutdown(&link->m_hLink);
    Unbind(*link);
    delete link;
}

} // namespace qvpatcher
