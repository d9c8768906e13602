// Installs one cached package and, when QV_KILL_POINT=N is set, dies by SIGKILL at kill
// point N: point 2k-1 is during the k-th write or rename (half the bytes written, or the
// rename not made), point 2k right after it. Without a kill point it writes the number of
// writes and renames it made to the count file.
//   patcher_install_child <appDir> <cacheDir> <kind> <name> <countFile>
#include "patcher/core/ModulePackage.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

extern "C" ssize_t __real_write(int fd, const void* data, size_t size);
extern "C" int __real_rename(const char* from, const char* to);

namespace {

long g_killPoint = 0;
long g_events = 0;

void Die()
{
    ::kill(::getpid(), SIGKILL);
    ::pause();
}

} // namespace

extern "C" ssize_t __wrap_write(int fd, const void* data, size_t size)
{
    ++g_events;
    if (g_killPoint == 2 * g_events - 1) {
        if (size > 1)
            __real_write(fd, data, size / 2);
        Die();
    }
    const ssize_t n = __real_write(fd, data, size);
    if (g_killPoint == 2 * g_events)
        Die();
    return n;
}

extern "C" int __wrap_rename(const char* from, const char* to)
{
    ++g_events;
    if (g_killPoint == 2 * g_events - 1)
        Die();
    const int rc = __real_rename(from, to);
    if (g_killPoint == 2 * g_events)
        Die();
    return rc;
}

int main(int argc, char** argv)
{
    if (argc != 6)
        return 2;
    if (const char* point = std::getenv("QV_KILL_POINT"))
        g_killPoint = std::atol(point);
    const qvpatcher::PatcherFolders folders{argv[1], argv[2]};
    qvpatcher::CQVModule module(std::atoi(argv[3]), argv[4]);
    std::string message;
    const int rc = qvpatcher::InstallCachedPackage(folders, module, message);
    std::ofstream(argv[5]) << g_events << "\n";
    return rc == 0 ? 0 : 1;
}
