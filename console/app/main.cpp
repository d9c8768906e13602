// QVConsole: the enterprise management console.
//   QVConsole [--appdir FOLDER]
// The program keeps its files beside the executable; --appdir points it at another
// folder (tests, a copied installation).
#include "common/sys/ProgramInfo.h"
#include "common/sys/RuntimeDir.h"
#include "common/ui/ProgramStartUp.h"
#include "console/shell/VQApp.h"

#include <QApplication>

namespace {

constexpr const char* kUsage =
    "usage: QVConsole [--appdir FOLDER]\n"
    "       QVConsole --help | --version\n"
    "The management console of the platform. It keeps its files (QVConsole.ini, the logon\n"
    "defaults, the user's settings) in its program folder, the executable's own unless\n"
    "--appdir names another.\n";

} // namespace

int main(int argc, char** argv)
{
    if (const auto done = qvsys::AnswerInfoOption(argc, argv, "QVConsole", kUsage))
        return *done;
    qvsys::EnsureXdgRuntimeDir();
    QApplication qapp(argc, argv);
    qvui::CProgramStartUp::InitQt();

    qvconsole::CVQApp app;
    const qvui::TProgramArgs args = qvui::CProgramStartUp::ParseArgs(argc, argv);
    if (args.appDir)
        app.SetAppDir(*args.appDir);
    return qvui::RunProgram(app);
}
