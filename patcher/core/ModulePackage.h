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
// changes no file. It then records which package it installs and writes every file of the
// module to a temporary beside its target. Only when every temporary is in place, and every
// file it replaces has a backup (which also shows that the file may be replaced), are they
// renamed: a failure before that removes them all and leaves the old module whole, and a
// rename that fails puts the backups back. The record stays until the last rename, so a
// crash, or a failed rename whose backups could not all be put back, is finished from the
// cached package at the next start; while it stays, the module is not current.
#include "common/sys/ReplaceFile.h"
#include "patcher/core/ModuleCatalog.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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
// Another updater is installing into the program folder: nothing was done, try again later.
inline constexpr int kInstallBusy = -10;
inline constexpr char kInstallBusyText[] = "另一个更新程序正在安装,请稍后再更新";
// -1 with the reason in message when an entry may not be written (naming it as the package
// does) or a file could not be written or put in place (naming the file); kInstallBusy without
// waiting for the other updater. Holding the install lock, it first removes what ended
// installers left.
int InstallCachedPackage(const PatcherFolders& folders, CQVModule& module, std::string& message);

// What the window says when a file could not be written: "磁盘空间不足" for a full disk
// (or quota), else the system's text of the error.
std::string WriteFailureText(int err);

// One entry of the payload, read and checked before anything is written.
struct PackageEntryPlan {
    bool writes = false;              // the flag is not 0
    bool placeable = false;           // folder and name stay below the program folder
    std::string refused;              // when not placeable: "<its path>: <why>"
    std::filesystem::path folder;     // where the file goes
    std::filesystem::path target;
    const char* content = nullptr;    // inside the payload
    std::uint32_t size = 0;
};
// Reads the entry at the reader's position; false when it does not fit in what is left.
bool ReadPackageEntry(qvwire::CBinArchive& reader, const PatcherFolders& folders, const CQVModule& module,
                      PackageEntryPlan& entry);
// Writes the entry's file beside its target, creating its folder's missing levels (each one
// made is added to created); 0 written or nothing to write, -1 not written (staged.error
// says why, 0 for an entry that may not be placed).
int WritePackageEntry(const PackageEntryPlan& entry, qvsys::StagedReplacement& staged,
                      std::vector<std::filesystem::path>& created);

// The records of the installs under way, one per module, in the cache folder.
inline constexpr char kInstallRecordPrefix[] = "_install";
inline constexpr char kInstallRecordSuffix[] = ".rec";
// nullopt when the module's name is not one plain name.
std::optional<std::filesystem::path> InstallRecordPath(const PatcherFolders& folders, const CQVModule& module);
bool HasInstallRecord(const PatcherFolders& folders, const CQVModule& module);
// Records that the module's cached package with this check text is being installed; err
// (when given) gets the errno of a failure.
bool WriteInstallRecord(const PatcherFolders& folders, const CQVModule& module, const std::string& check,
                        int* err = nullptr);
// At start, before anything else, unless another process is installing into the folder:
// installs the package of every record again (the record names the cache file, its check
// text and the installer), takes the package's values into the catalogue and saves it to
// catalogFile before the record goes. A record whose package is damaged or gone stays, and
// its module's installed version is emptied. First removes the temporaries and backups that
// ended writers left (the recorded installers' whatever runs under their ids now).
// 0 nothing to finish, 1 finished, else the code of a replay that failed (message says why).
int FinishInterruptedInstall(const PatcherFolders& folders, TModuleCatalog& catalog,
                             const std::filesystem::path& catalogFile, std::string& message);
// Creates every missing level; false when the folder does not exist afterwards.
bool CreateFolderTree(const std::filesystem::path& folder);

} // namespace qvpatcher
