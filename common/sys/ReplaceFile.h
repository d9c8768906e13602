#pragma once
// Replacing a file's contents so that a reader (or a crash) sees the old file or the whole
// new one, never a part: the bytes go to a temporary file beside the target, are checked
// written and synced, and the temporary is renamed over the target.
//
// A replaced file keeps the permission bits of the file it replaces, so an updated program
// still starts, and its owner and group where the process may set them; a new file gets 0755 when it is an ELF executable or shared object and 0644
// otherwise. Temporaries are named "<target>.tmp<pid>.<serial>", and the backups an install of a
// set keeps of the files it replaces "<target>.bak<pid>.<serial>", so the ones a crashed writer
// left behind can be told from the ones a live writer still needs.
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

namespace qvsys {

// True when the target now holds the bytes (its folder synced as far as it can be). On false the target is unchanged, the
// temporary is gone and error (when given) says what failed.
bool ReplaceFileContents(const std::filesystem::path& target, const void* data, std::size_t size,
                         std::string* error = nullptr);

// The two halves of ReplaceFileContents, for a set of files that is written whole before
// the first of them is put in place.
struct StagedReplacement {
    std::filesystem::path target;
    std::filesystem::path temp; // empty once committed or discarded
    int error = 0;              // errno of the last failed step
};

// A fresh temporary name beside the target, as the leftovers are recognised by.
std::filesystem::path TemporaryName(const std::filesystem::path& target);
// A fresh backup name beside the target, named the same way.
std::filesystem::path BackupName(const std::filesystem::path& target);

// Writes and syncs the temporary with the mode the target will have; on false nothing is left.
bool WriteReplacement(const std::filesystem::path& target, const void* data, std::size_t size,
                      StagedReplacement& staged, std::string* error = nullptr);
// Renames the temporary over the target; on false the temporary is removed.
bool CommitReplacement(StagedReplacement& staged, std::string* error = nullptr);
void DiscardReplacement(StagedReplacement& staged);

// The mode a new file with these first bytes gets.
mode_t NewFileMode(const void* data, std::size_t size);

// Syncs a folder, so the renames made in it are on disk.
bool SyncFolder(const std::filesystem::path& folder);

// Whether the writer with this id, which left this file, is known to have ended whatever
// process has the id now (this one included): the caller's proof, where the id alone proves
// nothing.
using EndedWriterTest = std::function<bool(pid_t writer, const std::filesystem::path& file)>;

// True for a temporary or backup named as above whose writer has ended: ended says so, or no
// process has its id (a writer that still runs, or that we may not signal, or this process, is
// left alone).
bool IsLeftoverTemporary(const std::filesystem::path& file, const EndedWriterTest& ended = {});
// Removes the leftover temporaries and backups in the folder (and below it when recursive,
// without following links); returns how many went.
int RemoveLeftoverTemporaries(const std::filesystem::path& folder, bool recursive, const EndedWriterTest& ended = {});

} // namespace qvsys
