/*
 * Writes, reads and finds the small text records that mark a module's install as under way, and
 * uses them to clear up after installs that were cut off. WriteInstallRecord stores the package's
 * kind, check text and name with the id of its own process, ReadInstallRecord takes that apart
 * again, and RemoveInstallLeftovers collects the ids to tell which temporaries belong to ended
 * installs. Writer and reader must agree on the order of the lines, and InstallRecordPath and
 * IsInstallRecordName on the shape of the file name.
 */
#include "patcher/core/InstallRecord.h"

#include "common/sys/PlainName.h"
#include "common/sys/ReplaceFile.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

namespace qvpatcher {

namespace fs = std::filesystem;

namespace {

// "<magic>\n<kind>\n<check>\n[<pid>\n]<name>": the package by its cache file and check text, and
// (in records since the installer keeps backups) the installer, whose backups a replay
// removes. A record without the installer is read as before.
constexpr char kRecordMagic[] = "QVINSTALL";
constexpr char kRecordMagicWithPid[] = "QVINSTALL2";

// from_chars stops at the first character that does not fit, so the end is compared too: "12"
// passes, while "12x", " 12", an empty text and a number too large for T are refused.
template <typename T>
bool ParseWhole(const std::string& text, T& value)
{
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

} // namespace

std::optional<TInstallRecord> ReadInstallRecord(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic, kind, pid;
    TInstallRecord rec;
    if (!std::getline(in, magic) || (magic != kRecordMagic && magic != kRecordMagicWithPid) ||
        !std::getline(in, kind) || !std::getline(in, rec.check))
        return std::nullopt;
    // Only the second format has this line. For the first, installer stays 0, which
    // RemoveInstallLeftovers skips.
    if (magic == kRecordMagicWithPid && (!std::getline(in, pid) || !ParseWhole(pid, rec.installer) || rec.installer < 0))
        return std::nullopt;
    // The name comes last and takes the whole rest of the file, line breaks included, so trailing
    // text ends up in the name check instead of being dropped unseen.
    rec.name.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!ParseWhole(kind, rec.kind) || rec.check.size() != 32 || !IsPlainModuleName(rec.name))
        return std::nullopt;
    return rec;
}

bool IsInstallRecordName(const std::string& name)
{
    const std::string_view n(name), prefix(kInstallRecordPrefix), suffix(kInstallRecordSuffix);
    // The length test keeps prefix and suffix from sharing characters, and the second substr from
    // starting before the text.
    return n.size() >= prefix.size() + suffix.size() && n.substr(0, prefix.size()) == prefix &&
           n.substr(n.size() - suffix.size()) == suffix;
}

int RemoveInstallLeftovers(const PatcherFolders& folders)
{
    std::vector<pid_t> installers;
    std::error_code ec;
    for (fs::directory_iterator it(folders.cacheDir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code ignored;
        if (!IsInstallRecordName(it->path().filename().string()) || !it->is_regular_file(ignored))
            continue;
        if (const auto rec = ReadInstallRecord(it->path()); rec && rec->installer > 0)
            installers.push_back(rec->installer);
    }
    const auto ended = [&](pid_t writer, const fs::path& file) {
        std::error_code ignored;
        // In the cache folder itself only a temporary with the record prefix counts as ended;
        // elsewhere the writer must be an installer that some record names. If the folders cannot
        // be compared, equivalent gives false and the second rule applies.
        if (fs::equivalent(file.parent_path(), folders.cacheDir, ignored))
            return file.filename().string().rfind(kInstallRecordPrefix, 0) == 0;
        return std::find(installers.begin(), installers.end(), writer) != installers.end();
    };
    return qvsys::RemoveLeftoverTemporaries(folders.appDir, true, ended);
}

std::optional<fs::path> InstallRecordPath(const PatcherFolders& folders, const CQVModule& module)
{
    if (!IsPlainModuleName(module.m_strName))
        return std::nullopt;
    // The kind is part of the file name, so modules of the same name but different kinds have
    // records of their own.
    return qvsys::JoinPlainGbkName(folders.cacheDir, std::string(kInstallRecordPrefix) + "_" +
                                                         std::to_string(module.m_nKind) + "_" + module.m_strName +
                                                         kInstallRecordSuffix);
}

bool HasInstallRecord(const PatcherFolders& folders, const CQVModule& module)
{
    const auto path = InstallRecordPath(folders, module);
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link under this name counts as a record
    // too, while a status that cannot be read counts as none.
    return path && fs::exists(fs::symlink_status(*path, ec));
}

// The record names the package by its cache file (kind and name) and its check text, and the
// installer.
bool WriteInstallRecord(const PatcherFolders& folders, const CQVModule& module, const std::string& check, int* err)
{
    const auto path = InstallRecordPath(folders, module);
    if (!path) {
        if (err)
            *err = EINVAL;
        return false;
    }
    const std::string text = std::string(kRecordMagicWithPid) + "\n" + std::to_string(module.m_nKind) + "\n" + check +
                             "\n" + std::to_string(::getpid()) + "\n" + module.m_strName;
    qvsys::StagedReplacement staged;
    const bool ok = qvsys::WriteReplacement(*path, text.data(), text.size(), staged) && qvsys::CommitReplacement(staged);
    if (!ok && err)
        *err = staged.error;
    // The record must be on disk before the first file of the module is replaced.
    return ok && qvsys::SyncFolder(folders.cacheDir);
}

} // namespace qvpatcher
