/*
 * Stands in for write, rename and link through the linker's --wrap option, to fail, kill or stop
 * the process at a chosen moment. The three share one counter: event k has point 2k-1 before or
 * midway through the call and 2k after it, so event 3 owns points 5 and 6. A setting of 0 matches
 * no point.
 */
#include "patcher/core/testhelpers/FileFaults.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

extern "C" ssize_t __real_write(int fd, const void* data, size_t size);
extern "C" int __real_rename(const char* from, const char* to);
extern "C" int __real_link(const char* from, const char* to);

namespace {

std::atomic<long> g_killAt{0}, g_stopAt{0}, g_failWritesFrom{0}, g_failRename{0}, g_failRenamesFrom{0}, g_events{0};
// Set while no wrapped call runs (before the operations under test).
std::string g_immutable;

bool IsImmutable(const char* path)
{
    return !g_immutable.empty() && g_immutable == path;
}

void At(long point)
{
    if (point == g_killAt.load()) {
        ::kill(::getpid(), SIGKILL);
        ::pause();
    }
    if (point == g_stopAt.load())
        ::raise(SIGSTOP);
}

// Sockets, pipes and terminals are not counted, so output there does not shift the event numbers.
bool IsRegularFile(int fd)
{
    struct stat st{};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

namespace qvtest {

void SetFileFaults(const FileFaults& faults)
{
    g_killAt = faults.killAt;
    g_stopAt = faults.stopAt;
    g_failWritesFrom = faults.failWritesFrom;
    g_failRename = faults.failRename;
    g_failRenamesFrom = faults.failRenamesFrom;
    g_immutable = faults.immutable;
    g_events = 0;
}

long FileEvents()
{
    return g_events.load();
}

} // namespace qvtest

extern "C" ssize_t __wrap_write(int fd, const void* data, size_t size)
{
    if (!IsRegularFile(fd))
        return __real_write(fd, data, size);
    const long event = ++g_events;
    const long from = g_failWritesFrom.load();
    if (from > 0 && event >= from) {
        errno = ENOSPC;
        return -1;
    }
    if (2 * event - 1 == g_killAt.load() || 2 * event - 1 == g_stopAt.load()) {
        // A 10-byte write puts down 5 bytes and is killed or stopped there, leaving a torn file.
        // Once continued it returns 5, and the rest becomes a new event.
        const ssize_t half = size > 1 ? __real_write(fd, data, size / 2) : 0;
        At(2 * event - 1);
        if (half > 0)
            return half; // the caller writes the rest
    }
    const ssize_t n = __real_write(fd, data, size);
    At(2 * event);
    return n;
}

extern "C" int __wrap_rename(const char* from, const char* to)
{
    const long event = ++g_events;
    const long failFrom = g_failRenamesFrom.load();
    // A refused rename still uses up its event number, but its kill and stop points are passed
    // over.
    if (event == g_failRename.load() || (failFrom > 0 && event >= failFrom) || IsImmutable(to)) {
        errno = EPERM;
        return -1;
    }
    At(2 * event - 1);
    const int rc = __real_rename(from, to);
    At(2 * event);
    return rc;
}

extern "C" int __wrap_link(const char* from, const char* to)
{
    const long event = ++g_events;
    // Linux refuses a hard link to an immutable file, so the source is tested here.
    if (IsImmutable(from)) {
        errno = EPERM;
        return -1;
    }
    At(2 * event - 1);
    const int rc = __real_link(from, to);
    At(2 * event);
    return rc;
}
