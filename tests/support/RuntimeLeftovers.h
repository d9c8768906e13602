#pragma once
// What processes leave of a runtime folder's objects (common/sys): the window sockets and
// names in the folder, and the shared-memory blocks in /dev/shm named after the folder.
#include <filesystem>
#include <string>
#include <vector>

namespace qvtest {

// The name prefix of the shared-memory blocks of a runtime folder, "qv-<uid>-<dev>-<inode>-"
// in hex; empty when the folder is not there.
std::string SharedBlockTag(const std::filesystem::path& runtimeDir);
// The window sockets ("wnd-"), window names ("prop.") and half-made names ("tmp.") in the
// folder and the folder's blocks in /dev/shm, by file name; lock files are meant to stay.
std::vector<std::string> RuntimeLeftovers(const std::filesystem::path& runtimeDir);

} // namespace qvtest
