#pragma once
// Module packages in the cache folder: the check of a cached package against its catalogue
// record and the install of its files into the program folder.
//
// ModulePackageFile (little-endian, strings as uint32 length + GBK bytes):
//   u32 | str1 | str2 | str3 | str4 version | str5 | u32 | u32 | u32 raw length |
//   u32 packed length | packed bytes (zlib) | ... | 16-byte MD5 of all bytes before it
// Payload: u32 | u32 count | entries; entry: u32 flag (0: nothing more) | str folder |
//   str name | u32 | u32 | u32 size | size bytes
//
// An install reads the whole entry table before it writes anything, so a damaged package
// changes no file. It then records which package it installs, writes every file of the
// module to a temporary beside its target, and only then renames them into place: a crash
// leaves the record, and the next start installs the same package again, whole.
#include "common/sys/ReplaceFile.h"
#include "patcher/core/ModuleCatalog.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace qvwire {
class CBinArchive;
}

namespace qvpatcher {

// Where packages come from and go to.
struct PatcherFolders {
    std::filesystem::path appDir;   // the program folder
    std::filesystem::path cacheDir; // appDir/QVStoreCache/ClientModules
};

inline constexpr char kStagingFolder[] = "QVStoreCache";
inline constexpr std::size_t kPackageMinSize = 48;
// Largest package or unpacked payload the updater takes.
inline constexpr std::uint64_t kPackageMaxSize = 1ull << 31;

// "<kind>_<name>.bin", nullopt when the name is not one plain name.
std::optional<std::string> PackageFileName(const CQVModule& module);
std::optional<std::filesystem::path> CachedPackagePath(const PatcherFolders& folders, const CQVModule& module);

// The check text of a package: its MD5 as 32 upper-case hexadecimal digits.
std::string PackageCheckText(const std::uint8_t digest[16]);

int CheckCachedPackage(const PatcherFolders& folders, const CQVModule& module, std::string& message);
int InstallCachedPackage(const PatcherFolders& folders, CQVModule& module, std::string& message);

// One entry of the payload, read and checked before anything is written.
struct PackageEntryPlan {
    bool writes = false;              // the flag is not 0
    bool placeable = false;           // folder and name stay below the program folder
    std::filesystem::path folder;     // where the file goes
    std::filesystem::path target;
    const char* content = nullptr;    // inside the payload
    std::uint32_t size = 0;
};
// Reads the entry at the reader's position; false when it does not fit in what is left.
bool ReadPackageEntry(qvwire::CBinArchive& reader, const PatcherFolders& folders, const CQVModule& module,
                      PackageEntryPlan& entry);
// Writes the entry's file beside its target; 0 written or nothing to write, -1 not written.
int WritePackageEntry(const PackageEntryPlan& entry, qvsys::StagedReplacement& staged);

// The record of the install under way, in the cache folder.
inline constexpr char kInstallRecordName[] = "_install.rec";
std::filesystem::path InstallRecordPath(const PatcherFolders& folders);
// Records that the module's cached package with this check text is being installed.
bool WriteInstallRecord(const PatcherFolders& folders, const CQVModule& module, const std::string& check);
// At start, before anything else: when an install did not end, installs the package it
// recorded again (the record names the cache file and its check text), takes the
// package's values into the catalogue and saves it to catalogFile, then removes the
// temporaries a crash left. 0 nothing to finish, 1 finished, else the install's code.
int FinishInterruptedInstall(const PatcherFolders& folders, TModuleCatalog& catalog,
                             const std::filesystem::path& catalogFile, std::string& message);
// Creates every missing level; false when the folder does not exist afterwards.
bool CreateFolderTree(const std::filesystem::path& folder);

} // namespace qvpatcher
