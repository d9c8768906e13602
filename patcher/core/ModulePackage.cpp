#include "patcher/core/ModulePackage.h"

#include "common/sys/PlainName.h"
#include "common/sys/WinFileNames.h"
#include "common/text/TextCase.h"
#include "common/wire/BinArchive.h"
#include "common/wire/Crypto.h"
#include "common/wire/ZStream.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace qvpatcher {

namespace fs = std::filesystem;

namespace {

// What the verification common to check and install leaves behind.
struct VerifiedPackage {
    std::string bytes;      // the whole file
    std::size_t size = 0;   // its length
    std::string check;      // MD5 text
    std::string version;    // string 4
    std::uint32_t rawLength = 0;
    std::uint32_t packedLength = 0;
    int packedOffset = 0;   // where the zlib stream starts
    bool headerWhole = false;
};

int Verify(const PatcherFolders& folders, const CQVModule& module, VerifiedPackage& pkg, std::string& message)
{
    const auto path = CachedPackagePath(folders, module);
    std::error_code ec;
    if (!path || !fs::is_regular_file(*path, ec)) {
        message = "缓存文件不存在!";
        return -1;
    }
    std::ifstream in(*path, std::ios::binary);
    if (!in) {
        message = "缓存文件打开失败! Code=-1";
        return -2;
    }
    const auto size = fs::file_size(*path, ec);
    if (ec || size < kPackageMinSize) {
        message = "缓存文件打开失败! Code=-2";
        return -3;
    }
    if (size > kPackageMaxSize) {
        message = "缓存文件打开失败! Code=-1";
        return -2;
    }
    pkg.bytes.resize(size);
    pkg.size = size;
    if (!in.read(pkg.bytes.data(), static_cast<std::streamsize>(size))) {
        message = "缓存文件打开失败! Code=-1";
        return -2;
    }
    const std::size_t body = size - 16;
    const auto digest = qvwire::Md5(pkg.bytes.data(), body);
    if (std::memcmp(digest.data(), pkg.bytes.data() + body, 16) != 0) {
        message = "缓存文件校验失败!";
        return -4;
    }
    pkg.check = PackageCheckText(digest.data());

    // Everything before the trailer; a field crossing it reads as 0 or empty.
    qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, pkg.bytes.data(), static_cast<int>(body));
    std::uint32_t skip = 0;
    std::string text;
    ar.ReadUInt32(skip);
    for (int i = 1; i <= 5; ++i) {
        ar.ReadString(text);
        if (i == 4)
            pkg.version = text;
    }
    ar.ReadUInt32(skip);
    ar.ReadUInt32(skip);
    ar.ReadUInt32(pkg.rawLength);
    ar.ReadUInt32(pkg.packedLength);
    pkg.packedOffset = ar.Position();
    pkg.headerWhole = !ar.HasReadFailure();
    return 0;
}

} // namespace

std::optional<std::string> PackageFileName(const CQVModule& module)
{
    if (!IsPlainModuleName(module.m_strName))
        return std::nullopt;
    return std::to_string(module.m_nKind) + "_" + module.m_strName + ".bin";
}

std::optional<fs::path> CachedPackagePath(const PatcherFolders& folders, const CQVModule& module)
{
    const auto name = PackageFileName(module);
    if (!name)
        return std::nullopt;
    return qvsys::JoinPlainGbkName(folders.cacheDir, *name);
}

std::string PackageCheckText(const std::uint8_t digest[16])
{
    return qvwire::HexUpper(digest, 16);
}

int CheckCachedPackage(const PatcherFolders& folders, const CQVModule& module, std::string& message)
{
    VerifiedPackage pkg;
    if (const int rc = Verify(folders, module, pkg, message); rc != 0)
        return rc;
    const bool same = qvtext::CompareNoCase(pkg.version.c_str(), module.m_strCCVer.c_str()) == 0 &&
                      qvtext::CompareNoCase(pkg.check.c_str(), module.m_strCCCheck.c_str()) == 0 &&
                      pkg.bytes.size() == static_cast<std::uint32_t>(module.m_nCCFLen);
    return same ? 0 : -9;
}

namespace {

constexpr char kRecordMagic[] = "QVINSTALL";

struct InstallRecord {
    std::int32_t kind = 0;
    std::string check;
    std::string name;
};

std::optional<InstallRecord> ReadInstallRecord(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic, kind;
    InstallRecord rec;
    if (!std::getline(in, magic) || magic != kRecordMagic || !std::getline(in, kind) || !std::getline(in, rec.check))
        return std::nullopt;
    rec.name.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    const auto [end, ec] = std::from_chars(kind.data(), kind.data() + kind.size(), rec.kind);
    if (ec != std::errc() || end != kind.data() + kind.size() || rec.check.size() != 32 ||
        !IsPlainModuleName(rec.name))
        return std::nullopt;
    return rec;
}

// Reads the whole entry table; false when the package is damaged.
bool ReadEntryTable(qvwire::CBinArchive& ar, const PatcherFolders& folders, const CQVModule& module,
                    std::vector<PackageEntryPlan>& entries)
{
    std::uint32_t skip = 0, count = 0;
    ar.ReadUInt32(skip);
    ar.ReadUInt32(count); // a payload too short for it holds no entry
    if (ar.HasReadFailure())
        return true;
    // Each entry takes at least its flag word: more entries than words cannot be there.
    if (count > static_cast<std::uint32_t>(ar.Remaining()) / 4)
        return false;
    entries.resize(count);
    for (auto& entry : entries)
        if (!ReadPackageEntry(ar, folders, module, entry))
            return false;
    return true;
}

// expectedCheck: the package must be this one. keepRecord: the caller removes the record.
int InstallPackage(const PatcherFolders& folders, CQVModule& module, std::string& message, const std::string* expectedCheck,
                   bool keepRecord, VerifiedPackage& pkg)
{
    if (const int rc = Verify(folders, module, pkg, message); rc != 0)
        return rc;
    if (expectedCheck && qvtext::CompareNoCase(expectedCheck->c_str(), pkg.check.c_str()) != 0)
        return -9; // the cache holds another package than the one recorded
    // The lengths are bounded by the bytes present before the trailer and by a cap.
    const std::size_t available = pkg.bytes.size() - 16 - static_cast<std::size_t>(pkg.packedOffset);
    std::string payload;
    std::vector<PackageEntryPlan> entries;
    bool whole = pkg.headerWhole && pkg.packedLength <= available && pkg.rawLength <= kPackageMaxSize &&
                 qvwire::ZInflate(pkg.bytes.data() + pkg.packedOffset, pkg.packedLength,
                                  static_cast<std::size_t>(pkg.rawLength) + 32, payload) == Z_OK;
    if (whole) {
        qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, payload.data(), static_cast<int>(payload.size()));
        whole = ReadEntryTable(ar, folders, module, entries);
    }
    if (!whole) {
        message = "缓存文件解压失败!";
        return -9;
    }
    pkg.bytes.clear();
    pkg.bytes.shrink_to_fit();

    int result = 0;
    const bool writes = std::any_of(entries.begin(), entries.end(), [](const auto& e) { return e.writes; });
    if (writes) {
        // Without the record a crash could not be finished, but the install itself still works.
        WriteInstallRecord(folders, module, pkg.check);
        // Every file of the module is on disk before the first of them is put in place.
        std::vector<qvsys::StagedReplacement> staged(entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (WritePackageEntry(entries[i], staged[i]) != 0)
                result = -1;
        std::vector<fs::path> touched;
        for (auto& s : staged) {
            if (s.temp.empty())
                continue;
            if (!qvsys::CommitReplacement(s))
                result = -1;
            else if (std::find(touched.begin(), touched.end(), s.target.parent_path()) == touched.end())
                touched.push_back(s.target.parent_path());
        }
        for (const auto& folder : touched)
            qvsys::SyncFolder(folder);
        std::error_code ec;
        if (!keepRecord)
            fs::remove(InstallRecordPath(folders), ec);
    }
    if (result == 0)
        module.m_strLVer = pkg.version;
    return result;
}

} // namespace

int InstallCachedPackage(const PatcherFolders& folders, CQVModule& module, std::string& message)
{
    VerifiedPackage pkg;
    return InstallPackage(folders, module, message, nullptr, false, pkg);
}

bool ReadPackageEntry(qvwire::CBinArchive& ar, const PatcherFolders& folders, const CQVModule& module,
                      PackageEntryPlan& entry)
{
    entry = PackageEntryPlan{};
    std::uint32_t flag = 0;
    if (ar.Remaining() < 4)
        return false;
    ar.ReadUInt32(flag);
    if (flag == 0)
        return true;
    entry.writes = true;
    std::string folder, name;
    std::uint32_t skip = 0;
    ar.ReadString(folder);
    ar.ReadString(name);
    ar.ReadUInt32(skip);
    ar.ReadUInt32(skip);
    ar.ReadUInt32(entry.size);
    // No byte beyond the payload is read or written.
    if (ar.HasReadFailure() || entry.size > static_cast<std::uint32_t>(ar.Remaining()))
        return false;
    entry.content = reinterpret_cast<const char*>(ar.Buffer()) + ar.Position();
    ar.Skip(static_cast<int>(entry.size));

    // A kind-1 package stages the updater's own files for the console to put in place.
    const bool isLink = qvtext::CompareNoCase(name.c_str(), "QVPatcherLink.dll") == 0;
    const bool staged = module.m_nKind == 1 && (isLink || qvtext::CompareNoCase(name.c_str(), "QVPatcher.exe") == 0);
    if (staged)
        folder = kStagingFolder;
    const auto dir = JoinRelativeGbkPath(folders.appDir, folder);
    if (!dir)
        return true; // written by no one: a failed entry
    const auto file = qvsys::JoinPlainGbkName(*dir, name);
    if (!file)
        return true;
    // Windows names of the package ("X.exe", "X.dll") become ours ("X", "X.so").
    entry.folder = *dir;
    entry.target = *dir / qvsys::NativeFileName(staged ? (isLink ? "QVPatcherLink.dll" : "QVPatcher.exe")
                                                       : file->filename().string());
    entry.placeable = true;
    return true;
}

int WritePackageEntry(const PackageEntryPlan& entry, qvsys::StagedReplacement& staged)
{
    if (!entry.writes)
        return 0;
    if (!entry.placeable || !CreateFolderTree(entry.folder))
        return -1;
    return qvsys::WriteReplacement(entry.target, entry.content, entry.size, staged) ? 0 : -1;
}

fs::path InstallRecordPath(const PatcherFolders& folders)
{
    return folders.cacheDir / kInstallRecordName;
}

// The record names the package by its cache file (kind and name) and its check text.
bool WriteInstallRecord(const PatcherFolders& folders, const CQVModule& module, const std::string& check)
{
    const std::string text =
        std::string(kRecordMagic) + "\n" + std::to_string(module.m_nKind) + "\n" + check + "\n" + module.m_strName;
    return qvsys::ReplaceFileContents(InstallRecordPath(folders), text.data(), text.size()) &&
           qvsys::SyncFolder(folders.cacheDir);
}

int FinishInterruptedInstall(const PatcherFolders& folders, TModuleCatalog& catalog, const fs::path& catalogFile,
                             std::string& message)
{
    const fs::path recordPath = InstallRecordPath(folders);
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(recordPath, ec))) {
        // A catalogue save may have died half-way.
        qvsys::RemoveLeftoverTemporaries(folders.cacheDir, false);
        return 0;
    }
    int result = -9;
    if (const auto rec = ReadInstallRecord(recordPath)) {
        CQVModule installed(rec->kind, rec->name);
        VerifiedPackage pkg;
        result = InstallPackage(folders, installed, message, &rec->check, true, pkg);
        if (result == 0) {
            // The cache holds this very package; the catalogue says it is installed before
            // the record goes, so a crash here only makes the next start install it again.
            CQVModule* module = catalog.FindOrAdd(rec->kind, rec->name);
            module->m_strLVer = installed.m_strLVer;
            module->m_strCCVer = pkg.version;
            module->m_strCCCheck = pkg.check;
            module->m_nCCFLen = static_cast<std::int32_t>(pkg.size);
            catalog.m_bChanged = true;
            catalog.Save(catalogFile);
            result = 1;
        }
    }
    fs::remove(recordPath, ec);
    // Temporaries of the interrupted install lie beside its targets, anywhere below.
    qvsys::RemoveLeftoverTemporaries(folders.appDir, true);
    return result;
}

bool CreateFolderTree(const fs::path& folder)
{
    std::error_code ec;
    if (fs::is_directory(folder, ec))
        return true;
    fs::create_directories(folder, ec);
    return fs::is_directory(folder, ec);
}

} // namespace qvpatcher
