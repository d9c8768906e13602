#include "console/model/StagedUpdaterFiles.h"

#include "common/sys/WinFileNames.h"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>

namespace qvconsole {

namespace fs = std::filesystem;

namespace {

constexpr const char* kStageFolder = "QVStoreCache";

// The data must be on disk before the rename makes it the live file.
bool SyncFile(const fs::path& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// The staged file's rights, plus the execute bits the live file had: the updater may write
// its copy without them, and the program must still start afterwards.
fs::perms InstalledPerms(const fs::path& staged, const fs::path& live, bool isProgram)
{
    std::error_code ec;
    fs::perms perms = fs::status(staged, ec).permissions();
    if (ec)
        perms = fs::perms::owner_read | fs::perms::owner_write;
    const fs::perms exec = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    const fs::file_status liveStatus = fs::status(live, ec);
    if (!ec && fs::is_regular_file(liveStatus))
        perms |= liveStatus.permissions() & exec;
    if (isProgram)
        perms |= fs::perms::owner_exec;
    return perms & fs::perms::mask;
}

bool InstallOne(const fs::path& appDir, const char* windowsName, bool isProgram)
{
    const fs::path name = qvsys::NativeFileName(windowsName);
    const fs::path staged = appDir / kStageFolder / name;
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(staged, ec)))
        return false;

    const fs::path live = appDir / name;
    const fs::path temp = StagedInstallTempPath(appDir, name);
    bool installed = false;
    fs::remove(temp, ec); // a leftover of an interrupted start
    if (fs::copy_file(staged, temp, fs::copy_options::overwrite_existing, ec)) {
        fs::permissions(temp, InstalledPerms(staged, live, isProgram), ec);
        if (!ec && SyncFile(temp)) {
            fs::rename(temp, live, ec);
            installed = !ec;
        }
    }
    if (!installed)
        fs::remove(temp, ec);
    // Deleted in every case, as the updater expects: it stages a fresh copy when needed.
    fs::remove(staged, ec);
    return installed;
}

} // namespace

fs::path StagedInstallTempPath(const fs::path& appDir, const fs::path& fileName)
{
    return appDir / (fileName.string() + ".staged-new");
}

int InstallStagedUpdaterFiles(const fs::path& appDir)
{
    int count = 0;
    if (InstallOne(appDir, "QVPatcherLink.dll", false))
        ++count;
    if (InstallOne(appDir, "QVPatcher.exe", true))
        ++count;
    return count;
}

} // namespace qvconsole
