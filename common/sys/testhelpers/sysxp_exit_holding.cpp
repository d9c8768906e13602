// Child for the exit-step tests: opens a shared-memory block and registers a window, writes
// OUT_DIR/ready, and once OUT_DIR/go appears ends with exit(1) while both are still open, as
// Qt ends a program whose display went away.  Usage: sysxp_exit_holding SHM_NAME PROP OUT_DIR
#include "common/sys/MsgTarget.h"
#include "common/sys/SharedMemory.h"
#include "common/sys/WindowRegistry.h"
#include "common/sys/testhelpers/HelperFiles.h"

#include <QCoreApplication>

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

class QuietWindow : public qvsys::CMsgTarget {
public:
    void OnMessage(std::uint32_t, qvsys::WPARAM, qvsys::LPARAM) override {}
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    QCoreApplication app(argc, argv);
    const std::string outDir = argv[3];
    qvsys::CSharedMemory shm;
    QuietWindow window;
    qvsys::CWindowRegistry registry;
    if (!shm.Open(argv[1], 4096) || !registry.Register(argv[2], window))
        return 3;
    if (!sysxphelper::WriteWhole(outDir + "/ready", "ready"))
        return 4;
    while (::access((outDir + "/go").c_str(), F_OK) != 0)
        ::usleep(10000);
    std::exit(1);
}
