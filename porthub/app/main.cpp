// QVPortHub: the port-mapping program.
//   QVPortHub [--appdir FOLDER] [PortHubLaunchLine]
// The launch line is the arguments that are not options joined by blanks ("--" ends the
// options). The console leaves the line's password field empty and hands the password over in
// the environment (common/sys/HandedSecret.h). The program keeps its files beside the
// executable; --appdir points it at another, existing folder (tests, a copy).
#include "common/sys/HandedSecret.h"
#include "common/ui/ProgramMain.h"
#include "common/ui/ProgramStartUp.h"
#include "porthub/channels/ChannelKinds.h"
#include "porthub/core/shell/PortHubApp.h"

#include <cstddef>
#include <string>

namespace {

constexpr const char* kUsage =
    "usage: QVPortHub [--appdir FOLDER] [--] [LAUNCH-LINE]\n"
    "       QVPortHub --help | -h | --version\n"
    "The port-mapping program. Started by the console, it takes the console's launch line (the\n"
    "words that are not options, used when longer than 16 characters) and logs on by itself;\n"
    "QVPortHubAuto.xml in the program folder makes an unattended start. It keeps its files in\n"
    "its program folder, the executable's own unless --appdir names another, existing one.\n";

} // namespace

int main(int argc, char** argv)
{
    // First, while the process has one thread: taken out of the environment, so nothing this
    // program starts inherits it.
    const std::string password = qvsys::TakeHandedSecret(qvsys::kPortHubPasswordVar).value_or(std::string());
    const qvui::TCommandLine forms{.program = "QVPortHub", .usage = kUsage, .appDir = true, .launchLine = true};
    return qvui::ProgramMain(argc, argv, forms, [&password](const qvui::TProgramArgs& args) {
        qvporthub::RegisterChannelKinds();
        qvporthub::CPortHubApp app;
        if (args.appDir)
            app.SetAppDir(*args.appDir);
        std::string line;
        for (std::size_t i = 0; i < args.rest.size(); ++i) {
            if (i > 0)
                line += ' ';
            line += args.rest[i];
        }
        app.SetCommandLine(line, password);
        return qvui::RunProgram(app);
    });
}
