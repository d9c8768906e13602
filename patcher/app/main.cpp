// QVPatcher: the updater of the client programs in its program folder.
#include "common/sys/Process.h"
#include "common/sys/ProgramInfo.h"
#include "common/sys/RuntimeDir.h"
#include "common/ui/ProgramArgs.h"
#include "common/ui/ProgramStartUp.h"
#include "patcher/shell/PatcherApp.h"

#include <QApplication>

namespace {

constexpr const char* kUsage =
    "usage: QVPatcher\n"
    "       QVPatcher --help | --version\n"
    "The updater of the client programs in its own folder: it lists the modules of the\n"
    "application store named in QVPatcher.ini and installs their updates. The console starts\n"
    "it at each logon; it lives on in the tray.\n";

} // namespace

int main(int argc, char** argv)
{
    if (const auto done = qvsys::AnswerInfoOption(argc, argv, "QVPatcher", kUsage))
        return *done;
    qvsys::EnsureXdgRuntimeDir();
    QApplication qapp(argc, argv);
    // After Qt has taken its own options out of the command line. The updater takes no
    // arguments: it serves the folder it lies in.
    if (!qvui::TakeProgramArgs(argc, argv, {"QVPatcher", kUsage, false, {}}))
        return qvui::kBadCommandLine;
    qvui::CProgramStartUp::InitQt();
    qvpatcher::CQVPatcherApp app(qvsys::CurrentExecutable());
    return qvui::RunProgram(app);
}
