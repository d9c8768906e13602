#pragma once
// The per-user runtime folder that holds the cross-process objects of our programs: lock
// files, window-registry sockets and shared-memory gates. It is $QV_RUNTIME_DIR when set
// (tests), else $XDG_RUNTIME_DIR/quorvex, else /tmp/quorvex-<uid>/quorvex; created on demand
// with mode 0700 and accepted only when it is a real folder owned by the calling user.
#include <filesystem>
#include <string>
#include <string_view>

namespace qvsys {

// The runtime folder, created when missing; an empty path when it cannot be made safe.
std::filesystem::path RuntimeDir();

// Where the desktop gives no XDG_RUNTIME_DIR, sets it to a private /tmp/quorvex-<uid> before
// Qt starts, so Qt keeps its files there without a warning; the folder above stays the same
// for our programs whether they were started with the variable or without it.
void EnsureXdgRuntimeDir();

// One plain file name for a named object (a semaphore name such as "Global\QV_FIELDGATE_V1",
// a window property...): prefix, then the name with every byte outside [A-Za-z0-9._-]
// turned into '_'. A name that had to change, or is long and cut, ends in "~" and a hash of
// the whole name, so different names stay apart and the result stays short.
std::string RuntimeFileName(std::string_view prefix, std::string_view objectName);

} // namespace qvsys
