#include "patcher/core/ModulePackage.h"

#include "common/sys/PlainName.h"
#include "common/sys/WinFileNames.h"
#include "common/text/Gbk.h"
#include "common/text/TextCase.h"
#include "common/wire/BinArchive.h"
#include "common/wire/Crypto.h"
#include "common/wire/ZStream.h"
#include "patcher/core/FileSetReplacement.h"
#include "patcher/core/InstallLock.h"
#include "patcher/core/InstallRecord.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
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

void RemoveRecord(const fs::path& record, const fs::path& cacheDir)
{
    std::error_code ec;
    fs::remove(record, ec);
    qvsys::SyncFolder(cacheDir);
}

// "<file below the program folder>: <reason>", for a file that could not be put in place.
std::string FileFailureText(const PatcherFolders& folders, const fs::path& file, int err)
{
    const fs::path shown = file.lexically_relative(folders.appDir);
    return qvtext::Utf8ToGbkLossy((shown.empty() ? file : shown).string()) + ": " + WriteFailureText(err);
}

// The files of the entries, all written before the first is put in place. The caller holds
// the install lock. expectedCheck: the package must be this one. keepRecord: the caller
// removes the record once it has saved the catalogue.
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

    if (std::none_of(entries.begin(), entries.end(), [](const auto& e) { return e.writes; })) {
        module.m_strLVer = pkg.version;
        return 0;
    }
    // An entry that may not be written refuses the module before anything is written.
    if (const auto refused = std::find_if(entries.begin(), entries.end(),
                                          [](const auto& e) { return e.writes && !e.placeable; });
        refused != entries.end()) {
        message = refused->refused;
        return -1;
    }
    const auto record = InstallRecordPath(folders, module);
    if (!record)
        return -1; // not reached: a name that is not plain has no cache file either
    // A record left by an earlier install means the module may be mixed: it stays until
    // this install has put every file in place.
    std::error_code ec;
    const bool hadRecord = fs::exists(fs::symlink_status(*record, ec));
    int err = 0;
    // Without the record a rename that fails could not be finished: nothing is written.
    if (!WriteInstallRecord(folders, module, pkg.check, &err)) {
        message = FileFailureText(folders, *record, err);
        return -1;
    }

    std::vector<qvsys::StagedReplacement> staged(entries.size());
    std::vector<fs::path> created;
    std::size_t failed = entries.size();
    for (std::size_t i = 0; i < entries.size() && failed == entries.size(); ++i)
        if (WritePackageEntry(entries[i], staged[i], created) != 0)
            failed = i;
    // The old module stays whole: no temporary, backup, new folder or record of ours is left.
    const auto leaveOld = [&] {
        for (auto it = created.rbegin(); it != created.rend(); ++it)
            ::rmdir(it->c_str());
        if (!hadRecord)
            RemoveRecord(*record, folders.cacheDir);
    };
    if (failed < entries.size()) {
        for (auto& s : staged)
            qvsys::DiscardReplacement(s);
        leaveOld();
        message = FileFailureText(folders, entries[failed].target, staged[failed].error);
        return -1;
    }
    // An entry that writes nothing has no temporary.
    std::erase_if(staged, [](const qvsys::StagedReplacement& s) { return s.temp.empty(); });
    CFileSetReplacement files(std::move(staged));
    if (!files.Prepare()) {
        leaveOld();
        message = FileFailureText(folders, files.FailedFile(), files.FailedError());
        return -1;
    }
    switch (files.Commit()) {
    case CFileSetReplacement::Outcome::Replaced:
        break;
    case CFileSetReplacement::Outcome::Unchanged:
        leaveOld();
        message = FileFailureText(folders, files.FailedFile(), files.FailedError());
        return -1;
    case CFileSetReplacement::Outcome::Mixed:
        // The record stays: the next start finishes the module, offered until then.
        module.m_strLVer.clear();
        message = FileFailureText(folders, files.FailedFile(), files.FailedError());
        return -1;
    }
    if (!keepRecord)
        RemoveRecord(*record, folders.cacheDir);
    module.m_strLVer = pkg.version;
    return 0;
}

} // namespace

std::string WriteFailureText(int err)
{
    if (err == ENOSPC || err == EDQUOT)
        return "磁盘空间不足";
    // Untranslated, so the text stays within GBK whatever the locale.
    const char* text = ::strerrordesc_np(err);
    return text ? text : "Unknown error " + std::to_string(err);
}

int InstallCachedPackage(const PatcherFolders& folders, CQVModule& module, std::string& message)
{
    // Another updater installing into this folder is not waited for: the module stays offered.
    CInstallLock lock(folders.cacheDir);
    if (lock.Busy()) {
        message = kInstallBusyText;
        return kInstallBusy;
    }
    if (!lock.Held() && fs::is_directory(folders.cacheDir)) {
        message = FileFailureText(folders, folders.cacheDir, lock.Error());
        return -1;
    }
    // What an ended installer left would otherwise stay until some updater next starts.
    if (lock.Held())
        RemoveInstallLeftovers(folders);
    VerifiedPackage pkg;
    return InstallPackage(folders, module, message, nullptr, false, pkg);
}

namespace {

// True when a package path is rooted, names a drive or steps up with "..".
bool LeavesFolder(const std::string& utf8Path)
{
    if (utf8Path.empty())
        return false;
    if (utf8Path.front() == '/' || utf8Path.front() == '\\' || utf8Path.find(':') != std::string::npos)
        return true;
    std::size_t start = 0;
    while (start <= utf8Path.size()) {
        const std::size_t end = std::min(utf8Path.find_first_of("/\\", start), utf8Path.size());
        if (utf8Path.compare(start, end - start, "..") == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// "<the entry's path as the package gives it>: <why it may not be written>".
std::string RefusedEntryText(const std::string& gbkFolder, const std::string& gbkName)
{
    const std::string shown = gbkFolder.empty() ? gbkName : gbkFolder + "\\" + gbkName;
    const auto utf8 = qvtext::GbkToUtf8(shown);
    const char* why = utf8 && LeavesFolder(*utf8) ? "path outside the program folder"
                      : gbkName.empty()           ? "no file name"
                                                  : "not a valid file name";
    return shown.empty() ? why : shown + ": " + why;
}

} // namespace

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
    const auto file = dir ? qvsys::JoinPlainGbkName(*dir, name) : std::nullopt;
    if (!file) {
        entry.refused = RefusedEntryText(folder, name); // written by no one: a failed entry
        return true;
    }
    // Windows names of the package ("X.exe", "X.dll") become ours ("X", "X.so").
    entry.folder = *dir;
    entry.target = *dir / qvsys::NativeFileName(staged ? (isLink ? "QVPatcherLink.dll" : "QVPatcher.exe")
                                                       : file->filename().string());
    entry.placeable = true;
    return true;
}

namespace {

// Creates the missing levels of folder one by one, adding each one made to created.
bool CreateLevels(const fs::path& folder, std::vector<fs::path>& created, int& err)
{
    std::vector<fs::path> missing;
    std::error_code ec;
    for (fs::path p = folder; !p.empty() && !fs::exists(fs::symlink_status(p, ec)); p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path())
            break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0755) != 0) {
            err = errno;
            return false;
        }
        created.push_back(*it);
    }
    if (!fs::is_directory(folder, ec)) {
        err = ENOTDIR;
        return false;
    }
    return true;
}

} // namespace

int WritePackageEntry(const PackageEntryPlan& entry, qvsys::StagedReplacement& staged, std::vector<fs::path>& created)
{
    staged.error = 0;
    if (!entry.writes)
        return 0;
    if (!entry.placeable)
        return -1;
    if (!CreateLevels(entry.folder, created, staged.error))
        return -1;
    return qvsys::WriteReplacement(entry.target, entry.content, entry.size, staged) ? 0 : -1;
}

int FinishInterruptedInstall(const PatcherFolders& folders, TModuleCatalog& catalog, const fs::path& catalogFile,
                             std::string& message)
{
    // Another updater installing into this folder (whatever its runtime folder) is left alone,
    // its records and temporaries with it.
    CInstallLock lock(folders.cacheDir);
    if (!lock.Held())
        return 0;
    std::vector<fs::path> records;
    std::error_code ec;
    for (fs::directory_iterator it(folders.cacheDir, ec), end; !ec && it != end; it.increment(ec))
        if (IsInstallRecordName(it->path().filename().string()) && it->is_regular_file(ec))
            records.push_back(it->path());
    std::sort(records.begin(), records.end());

    // First what ended installers left, which also makes room for the replays.
    RemoveInstallLeftovers(folders);
    int result = 0;
    for (const auto& recordPath : records) {
        const auto rec = ReadInstallRecord(recordPath);
        if (!rec) {
            RemoveRecord(recordPath, folders.cacheDir); // names no module: nothing can finish it
            continue;
        }
        CQVModule installed(rec->kind, rec->name);
        VerifiedPackage pkg;
        std::string why;
        const int rc = InstallPackage(folders, installed, why, &rec->check, true, pkg);
        CQVModule* module = catalog.FindOrAdd(rec->kind, rec->name);
        if (rc != 0) {
            // The module may be mixed: it stays offered until an install ends whole.
            module->m_strLVer.clear();
            message = why;
            result = rc;
            continue;
        }
        // The cache holds this very package; the catalogue says it is installed before the
        // record goes, so a crash here only makes the next start install it again.
        module->m_strLVer = installed.m_strLVer;
        module->m_strCCVer = pkg.version;
        module->m_strCCCheck = pkg.check;
        module->m_nCCFLen = static_cast<std::int32_t>(pkg.size);
        catalog.m_bChanged = true;
        catalog.Save(catalogFile);
        RemoveRecord(recordPath, folders.cacheDir);
        if (result == 0)
            result = 1;
    }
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
