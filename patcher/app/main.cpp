// QVPatcher: the updater of the client programs in its program folder.
#include "common/sys/Process.h"
#include "common/ui/ProgramMain.h"
#include "common/ui/ProgramStartUp.h"
#include "patcher/shell/PatcherApp.h"

namespace {

constexpr const char* kUsage =
    "usage: QVPatcher\n"
    "       QVPatcher --help | -h | --version\n"
    "The updater of the client programs in its own folder: it lists the modules of the\n"
    "application store named in QVPatcher.ini and installs their updates. The console starts\n"
    "it at each logon; it lives on in the tray.\n";

} // namespace

int main(int argc, char** argv)
{
    // The updater takes no arguments: it serves the folder it lies in.
    const qvui::TCommandLine forms{.program = "QVPatcher", .usage = kUsage, .appDir = false};
    return qvui::ProgramMain(argc, argv, forms, [](const qvui::TProgramArgs&) {
        qvpatcher::CQVPatcherApp app(qvsys::CurrentExecutable());
        return qvui::RunProgram(app);
    });
}
