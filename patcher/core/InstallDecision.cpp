/*
 * Turns the return codes of the package check and install into outcomes a caller can act on, and
 * starts an install only after the tests on the cache or the record have passed.
 */
#include "patcher/core/InstallDecision.h"

#include "common/text/TextCase.h"

namespace qvpatcher {

CacheInstallResult InstallFromCache(const PatcherFolders& folders, CQVModule& module)
{
    // The message is not shown: a failure here falls back to a download.
    std::string message;
    if (CheckCachedPackage(folders, module, message) != 0)
        return CacheInstallResult::NotCached;
    if (const int rc = InstallCachedPackage(folders, module, message); rc != 0)
        return rc == kInstallBusy ? CacheInstallResult::Busy : CacheInstallResult::InstallFailed;
    return CacheInstallResult::Installed;
}

DownloadInstallResult InstallDownloaded(const PatcherFolders& folders, CQVModule& module, std::string& message)
{
    // All three values are needed; if one is missing, the install is not tried and message stays
    // as it was.
    if (module.m_strCCVer.empty() || module.m_strCCCheck.empty() || module.m_nCCFLen == 0)
        return DownloadInstallResult::Incomplete;
    if (qvtext::CompareNoCase(module.m_strLVer.c_str(), module.m_strCCVer.c_str()) == 0)
        return DownloadInstallResult::AlreadyInstalled;
    const int rc = InstallCachedPackage(folders, module, message);
    // Tested before the sign of rc, so a busy folder is told apart from a failed install.
    if (rc == kInstallBusy)
        return DownloadInstallResult::Busy;
    return rc < 0 ? DownloadInstallResult::Failed : DownloadInstallResult::Installed;
}

} // namespace qvpatcher
