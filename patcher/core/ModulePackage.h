#pragma once
// Module packages in the cache folder: the check of a cached package against its catalogue
// record and the install of its files into the program folder.
//
// ModulePackageFile (little-endian, strings as uint32 length + GBK bytes):
//   u32 | str1 | str2 | str3 | str4 version | str5 | u32 | u32 | u32 raw length |
//   u32 packed length | packed bytes (zlib) | ... | 16-byte MD5 of all bytes before it
// Payload: u32 | u32 count | entries; entry: u32 flag (0: nothing more) | str folder |
//   str name | u32 | u32 | u32 size | size bytes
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
// One entry at the reader's position; 0 written or nothing to write, -1 not written.
int WritePackageEntry(qvwire::CBinArchive& reader, const PatcherFolders& folders, const CQVModule& module,
                      std::filesystem::path& target);
// Creates every missing level; false when the folder does not exist afterwards.
bool CreateFolderTree(const std::filesystem::path& folder);

} // namespace qvpatcher
