#pragma once
// New copies of the updater and its mailbox library that the updater left in
// "QVStoreCache" below the program folder, moved into place at the console's start.
#include <filesystem>

namespace qvconsole {

// For QVPatcherLink.so, then QVPatcher: when appDir/QVStoreCache holds the file, copies it
// to a temporary name in appDir and renames that over the live file, so the live file is
// either the old one or the whole new one, never a partial copy. The staged file is deleted
// whether or not the install worked. Returns how many files were put in place.
int InstallStagedUpdaterFiles(const std::filesystem::path& appDir);

// The temporary name a staged file is copied to before it replaces the live one.
std::filesystem::path StagedInstallTempPath(const std::filesystem::path& appDir,
                                            const std::filesystem::path& fileName);

} // namespace qvconsole
