// QVPatcher: the updater of the client programs in its program folder.
#include "common/sys/Process.h"
#include "common/sys/RuntimeDir.h"
#include "common/ui/ProgramArgs.h"
#include "common/ui/ProgramStartUp.h"
#include "patcher/shell/PatcherApp.h"

#include <QApplication>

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
    const qvui::TCommandLine forms{"QVPatcher", kUsage, false, {}, false};
    if (const auto done = qvui::AnswerBeforeQt(argc, argv, forms))
        return *done;
    qvsys::EnsureXdgRuntimeDir();
    QApplication qapp(argc, argv);
    // After Qt has taken its own options out of the command line.
    qvui::TProgramArgs args;
    if (const auto done = qvui::TakeProgramArgs(argc, argv, forms, args))
        return *done;
    qvui::CProgramStartUp::InitQt();
    qvpatcher::CQVPatcherApp app(qvsys::CurrentExecutable());
    return qvui::RunProgram(app);
}
