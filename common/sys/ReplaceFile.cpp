/*
 * Puts new contents in place in two steps: WriteReplacement fills and syncs a temporary beside the
 * target and records both paths in a StagedReplacement, then CommitReplacement renames it or
 * DiscardReplacement deletes it. ReplaceFileContents runs both steps and then syncs the folder,
 * which the separate steps leave to SyncFolder. Temporary and backup names are built by
 * WriterName, and WriterOf reads the process id back out of them, so the two must change together.
 * The leftover functions use that id to decide which files may be deleted.
 */
#include "common/sys/ReplaceFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace qvsys {

namespace fs = std::filesystem;

namespace {

constexpr char kTempMark[] = ".tmp";

bool AllDigits(std::string_view s)
{
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

constexpr char kBackupMark[] = ".bak";

fs::path WriterName(const fs::path& target, const char* mark)
{
    // One name per writer and call, so two writers never share a file.
    static std::atomic<unsigned> serial{0};
    fs::path name = target;
    // Process 4211 gets "a.cfg.tmp4211.0" for its first call and "a.cfg.bak4211.1" if the next
    // asks for a backup: both marks draw on one serial. The name only grows at its end, so the
    // file stays in the target's folder and the rename within one folder.
    name += mark + std::to_string(::getpid()) + "." + std::to_string(serial++);
    return name;
}

// The writer's id in "<name><mark><pid>.<serial>", 0 when the name is not made so.
long long WriterOf(const std::string& name, std::string_view mark)
{
    // The last mark counts, so a target that has the mark in its own name still parses:
    // "x.tmp1.2.tmp30.4" gives 30. A name that starts with its only mark has no target part and is
    // refused.
    const std::size_t at = name.rfind(mark);
    if (at == std::string::npos || at == 0)
        return 0;
    const std::string_view rest = std::string_view(name).substr(at + mark.size());
    const std::size_t dot = rest.find('.');
    // The split is at the first dot, so anything after the serial spoils the match:
    // "x.tmp30.4.txt" leaves "4.txt", which is not all digits, and gives 0.
    if (dot == std::string_view::npos || !AllDigits(rest.substr(0, dot)) || !AllDigits(rest.substr(dot + 1)))
        return 0;
    long long pid = 0;
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + dot, pid);
    // An id too long for the type fails in from_chars, and the upper bound keeps the later cast to
    // pid_t exact. Zero must not pass as an id, because kill takes it to mean the caller's process
    // group.
    return ec == std::errc() && pid > 0 && pid <= 0x7FFFFFFF ? pid : 0;
}

bool Fail(std::string* error, const std::string& what, int err)
{
    if (error)
        *error = what + ": " + std::strerror(err);
    return false;
}

// The permission bits the new contents of target get (set-id bits are not carried over),
// and its owner when it exists.
mode_t TargetMode(const fs::path& target, const void* data, std::size_t size, struct stat& st)
{
    if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        return st.st_mode & 0777;
    // Without a regular file there is no owner to keep, and an id of -1 tells fchown to leave that
    // id alone.
    st = {};
    st.st_uid = static_cast<uid_t>(-1);
    st.st_gid = static_cast<gid_t>(-1);
    return NewFileMode(data, size);
}

} // namespace

mode_t NewFileMode(const void* data, std::size_t size)
{
    const auto* b = static_cast<const std::uint8_t*>(data);
    // The type field read below ends at byte 17, hence at least 18 bytes. The literal is split
    // because the hex escape would otherwise take the E as one more digit.
    if (size < 18 || std::memcmp(b, "\x7f" "ELF", 4) != 0)
        return 0644;
    // e_type follows the 16-byte ident, in the byte order the ident names.
    const unsigned type = b[5] == 2 ? (b[16] << 8 | b[17]) : (b[17] << 8 | b[16]);
    constexpr unsigned kExec = 2, kShared = 3;
    // In a little-endian file the type bytes 03 00 give 3 and so 0755; a relocatable object has
    // type 1 and gets 0644 like plain data.
    return type == kExec || type == kShared ? 0755 : 0644;
}

fs::path TemporaryName(const fs::path& target)
{
    return WriterName(target, kTempMark);
}

fs::path BackupName(const fs::path& target)
{
    return WriterName(target, kBackupMark);
}

bool WriteReplacement(const fs::path& target, const void* data, std::size_t size, StagedReplacement& staged,
                      std::string* error)
{
    fs::path temp = TemporaryName(target);
    staged.error = 0;
    // Only the owner can open the file until its final mode is set below. O_TRUNC empties a
    // leftover of the same name, possible once a process id is used again, and O_NOFOLLOW refuses
    // a link in its place.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        staged.error = errno;
        return Fail(error, "cannot create " + temp.string(), staged.error);
    }
    const auto* p = static_cast<const char*>(data);
    std::size_t done = 0;
    int err = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, p + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write that takes nothing sets no errno and would keep this loop turning forever, so it
        // is reported as a full disk.
        if (n <= 0) {
            err = n < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // A folder whose file system keeps no modes or owners (they come from its mount) takes the
    // bytes anyway; an owner this process may not give is left as it is. The owner goes first,
    // as a change of owner may clear mode bits.
    if (err == 0) {
        struct stat old{};
        // This call also fills old, so it has to come before the change of owner that reads it.
        const mode_t mode = TargetMode(target, data, size, old);
        (void)::fchown(fd, old.st_uid, old.st_gid);
        (void)::fchmod(fd, mode);
    }
    // The bytes must be on disk before the rename, or a crash could leave the target's name on an
    // incomplete file.
    if (err == 0 && ::fsync(fd) != 0)
        err = errno;
    // The descriptor is closed on the failure path too, but an earlier error is the one that gets
    // reported.
    if (::close(fd) != 0 && err == 0)
        err = errno;
    if (err != 0) {
        ::unlink(temp.c_str());
        staged.error = err;
        return Fail(error, "cannot write " + temp.string(), err);
    }
    // The paths are set only on success, so a failed call never hands over a temporary that is
    // already deleted.
    staged.target = target;
    staged.temp = std::move(temp);
    return true;
}

bool CommitReplacement(StagedReplacement& staged, std::string* error)
{
    if (staged.temp.empty()) {
        staged.error = ENOENT;
        return Fail(error, "nothing staged for " + staged.target.string(), ENOENT);
    }
    if (::rename(staged.temp.c_str(), staged.target.c_str()) != 0) {
        // Saved first, because the unlink in DiscardReplacement can overwrite errno.
        const int err = errno;
        DiscardReplacement(staged);
        staged.error = err;
        return Fail(error, "cannot replace " + staged.target.string(), err);
    }
    // An empty path marks the work as done: a second commit then fails with ENOENT and a later
    // discard deletes nothing.
    staged.temp.clear();
    return true;
}

void DiscardReplacement(StagedReplacement& staged)
{
    if (!staged.temp.empty())
        ::unlink(staged.temp.c_str());
    staged.temp.clear();
}

bool ReplaceFileContents(const fs::path& target, const void* data, std::size_t size, std::string* error)
{
    StagedReplacement staged;
    // A failed write skips the commit, and either half removes its own temporary on failure, so
    // nothing is left to clean up here.
    if (!WriteReplacement(target, data, size, staged, error) || !CommitReplacement(staged, error))
        return false;
    // Without it a crash could bring the old file back after the caller was told it is replaced.
    (void)SyncFolder(target.has_parent_path() ? target.parent_path() : fs::path("."));
    return true;
}

bool SyncFolder(const fs::path& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool IsLeftoverTemporary(const fs::path& file, const EndedWriterTest& ended)
{
    const std::string name = file.filename().string();
    long long pid = WriterOf(name, kTempMark);
    if (pid == 0)
        pid = WriterOf(name, kBackupMark);
    if (pid == 0)
        return false;
    // The caller's proof is asked before the id checks, as it may cover a file whose id now
    // belongs to this process or another live one.
    if (ended && ended(static_cast<pid_t>(pid), file))
        return true;
    if (pid == ::getpid())
        return false;
    // Signal 0 delivers nothing and only tests whether the process exists. EPERM means that it
    // does, so only ESRCH counts as ended.
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

int RemoveLeftoverTemporaries(const fs::path& folder, bool recursive, const EndedWriterTest& ended)
{
    int removed = 0;
    std::error_code ec;
    const auto consider = [&](const fs::directory_entry& entry) {
        // Kept apart from ec, which ends the walk: an entry that cannot be examined or removed is
        // passed over and the rest are still visited.
        std::error_code ignored;
        // is_regular_file follows links, so a link to a regular file has to be ruled out
        // separately.
        if (entry.is_regular_file(ignored) && !entry.is_symlink(ignored) &&
            IsLeftoverTemporary(entry.path(), ended) && fs::remove(entry.path(), ignored))
            ++removed;
    };
    if (recursive) {
        for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
             !ec && it != end; it.increment(ec))
            consider(*it);
    } else {
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            consider(*it);
    }
    return removed;
}

} // namespace qvsys
