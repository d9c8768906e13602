// QVConsole: the enterprise management console.
//   QVConsole [--appdir FOLDER]
// The program keeps its files beside the executable; --appdir points it at another, existing
// folder (tests, a copied installation).
#include "common/ui/ProgramMain.h"
#include "common/ui/ProgramStartUp.h"
#include "console/shell/VQApp.h"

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
    const qvui::TCommandLine forms{.program = "QVConsole", .usage = kUsage, .appDir = true};
    return qvui::ProgramMain(argc, argv, forms, [](const qvui::TProgramArgs& args) {
        qvconsole::CVQApp app;
        if (args.appDir)
            app.SetAppDir(*args.appDir);
        return qvui::RunProgram(app);
    });
}
