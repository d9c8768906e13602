/*
 * Reaches the updater in two ways: through the mailbox link, whose peer window is asked for afresh
 * before each post, and through one program path that starting and detecting share.
 */
#include "console/shell/UpdaterLink.h"

#include "common/sys/Process.h"
#include "common/sys/WinFileNames.h"

namespace qvconsole {

qvsys::WindowId QueryUpdaterWindow(TUpdaterLink& link)
{
    // Cleared first, so an unbound link or a failed query leaves 0 here and not the window found
    // by an earlier call.
    link.m_hPeerWnd = 0;
    if (!link.IsBound() || !link.m_pfnGetPeerHWnd)
        return 0;
    // The mailbox call reports success as 0; with any other result this value is not used.
    std::uint32_t peer = 0;
    if (link.m_pfnGetPeerHWnd(link.m_hLink, &peer) == 0)
        link.m_hPeerWnd = peer;
    return link.m_hPeerWnd;
}

bool PostToUpdater(TUpdaterLink& link, int code)
{
    const qvsys::WindowId peer = QueryUpdaterWindow(link);
    if (peer == 0)
        return false;
    const auto value = static_cast<qvsys::WPARAM>(code);
    return qvsys::CWindowRegistry::PostToWindow(peer, WM_PATCHER_MAILBOX, value,
                                                static_cast<qvsys::LPARAM>(code));
}

std::filesystem::path UpdaterProgram(const std::filesystem::path& appDir)
{
    return appDir / qvsys::NativeFileName("QVPatcher.exe");
}

pid_t StartUpdater(const std::filesystem::path& appDir)
{
    return qvsys::StartProcess(UpdaterProgram(appDir), {}, appDir);
}

bool IsUpdaterRunning(const std::filesystem::path& appDir)
{
    return qvsys::IsProcessRunning(UpdaterProgram(appDir));
}

} // namespace qvconsole
