// QVConsole: the enterprise management console.
//   QVConsole [--appdir FOLDER]
// The program keeps its files beside the executable; --appdir points it at another, existing
// folder (tests, a copied installation).
#include "common/sys/RuntimeDir.h"
#include "common/ui/ProgramArgs.h"
#include "common/ui/ProgramStartUp.h"
#include "console/shell/VQApp.h"

#include <QApplication>

namespace {

constexpr const char* kUsage =
    "usage: QVConsole [--appdir FOLDER]\n"
    "       QVConsole --help | -h | --version\n"
    "The management console of the platform. It keeps its files (QVConsole.ini, the logon\n"
    "defaults, the user's settings) in its program folder, the executable's own unless\n"
    "--appdir names another, existing one.\n";

} // namespace

int main(int argc, char** argv)
{
    const qvui::TCommandLine forms{"QVConsole", kUsage, true, {}, false};
    if (const auto done = qvui::AnswerBeforeQt(argc, argv, forms))
        return *done;
    qvsys::EnsureXdgRuntimeDir();
    QApplication qapp(argc, argv);
    // After Qt has taken its own options out of the command line.
    qvui::TProgramArgs args;
    if (const auto done = qvui::TakeProgramArgs(argc, argv, forms, args))
        return *done;
    qvui::CProgramStartUp::InitQt();

    qvconsole::CVQApp app;
    if (args.appDir)
        app.SetAppDir(*args.appDir);
    return qvui::RunProgram(app);
}
