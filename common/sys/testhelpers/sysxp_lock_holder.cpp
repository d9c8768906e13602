// Child for the lock tests: takes a single-instance lock, reports whether it got it, then
// waits to be killed.  Usage: sysxp_lock_holder NAME READY_FILE
#include "common/sys/SingleInstance.h"
#include "common/sys/testhelpers/HelperFiles.h"

#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    qvsys::CSingleInstance lock(argv[1]);
    const bool got = lock.TryAcquire();
    if (!sysxphelper::WriteWhole(argv[2], got ? "held" : "busy"))
        return 3;
    for (;;)
        ::pause();
}
