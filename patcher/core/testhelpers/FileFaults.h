#pragma once
// Faults in the file writes, renames and hard links of a program linked with FileFaults.cpp
// and the linker options --wrap=write --wrap=rename --wrap=link (only code linked statically
// is wrapped). Writes count only when they go to a regular file, so sockets and wake-up pipes
// never move the count.
#include <string>

namespace qvtest {

struct FileFaults {
    // Event k is the k-th counted write, rename or link. Point 2k-1 is during it (half the
    // bytes written, or the rename or link not made), point 2k right after it.
    long killAt = 0;          // SIGKILL at this point
    long stopAt = 0;          // SIGSTOP at this point: the process keeps what it holds until SIGCONT
    long failWritesFrom = 0;  // this write and every later one fails with ENOSPC: a full disk
    long failRename = 0;      // this rename fails with EPERM, as for an immutable file
    long failRenamesFrom = 0; // this rename and every later one fails with EPERM
    // A file that behaves as immutable: a link to it and a rename over it fail with EPERM
    // (for file systems, or users, that cannot set the flag).
    std::string immutable;
};

// Sets the faults and starts counting again from 0.
void SetFileFaults(const FileFaults& faults);
// Counted writes and renames since the last SetFileFaults.
long FileEvents();

} // namespace qvtest
