#pragma once
// Whether and how a module is installed from its cached package: before a download (the cache
// may already hold the published package) and once a download has finished. The window only
// shows the outcome. Both run on the user-interface thread, like the install itself.
#include "patcher/core/ModulePackage.h"

#include <string>

namespace qvpatcher {

enum class CacheInstallResult {
    Installed,      // the module's installed version is the package's
    NotCached,      // the cache holds no intact copy of the published package: download it
    InstallFailed,  // the package checked but could not be installed: download it again
    Busy,           // another updater is installing into the folder: nothing done, try again later
};

// For a module that needs no download: checks the cached package against the record and
// installs it. On InstallFailed the installed version may have been emptied (a mixed module).
CacheInstallResult InstallFromCache(const PatcherFolders& folders, CQVModule& module);

enum class DownloadInstallResult {
    Incomplete,       // the download reported no version, check or length: nothing to install
    AlreadyInstalled, // the cached version is the installed one: nothing installed
    Installed,
    Failed,           // message says why
    Busy,             // another updater is installing into the folder: nothing done (message says so)
};

// After a download whose values were taken into the record.
DownloadInstallResult InstallDownloaded(const PatcherFolders& folders, CQVModule& module, std::string& message);

} // namespace qvpatcher
