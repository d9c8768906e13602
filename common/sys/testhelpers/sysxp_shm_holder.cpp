// Child for the shared-memory tests: opens the block, takes its lock, writes a mark into the
// data and waits to be killed with the lock held.  Usage: sysxp_shm_holder NAME SIZE READY_FILE
#include "common/sys/SharedMemory.h"
#include "common/sys/testhelpers/HelperFiles.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    qvsys::CSharedMemory shm;
    if (!shm.Open(argv[1], std::strtoul(argv[2], nullptr, 10)) ||
        shm.Lock(std::chrono::seconds(10)) != qvsys::CSharedMemory::LockStatus::Ok)
        return 3;
    std::memcpy(shm.Data(), "child", 6);
    if (!sysxphelper::WriteWhole(argv[3], shm.Existed() ? "existed" : "created"))
        return 4;
    for (;;)
        ::pause();
}
