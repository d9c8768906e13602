#pragma once
// The record of an install under way, one per module in the cache folder (declared for the
// callers in ModulePackage.h), as the install and the replay at start read it.
#include "patcher/core/ModulePackage.h"

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace qvpatcher {

struct TInstallRecord {
    std::int32_t kind = 0;
    std::string check;   // the package's check text
    pid_t installer = 0; // 0 in records written before the installer was named
    std::string name;
};

// nullopt when the file is not a whole record naming a plain module.
std::optional<TInstallRecord> ReadInstallRecord(const std::filesystem::path& path);
bool IsInstallRecordName(const std::string& fileName);

// With the install lock held, so that no install runs: removes below the program folder the
// temporaries and backups that ended writers left. Every installer an install record names
// has ended whatever process has its id now (the lock proves it), and so has the writer of a
// record's temporary. The other files of the cache folder (a live updater's downloads and
// catalogue saves) go only once no process has their writer's id. Returns how many went.
int RemoveInstallLeftovers(const PatcherFolders& folders);

} // namespace qvpatcher
