// QVPortHub: the port-mapping program.
//   QVPortHub [--appdir FOLDER] [PortHubLaunchLine]
// The launch line is the rest of the command line joined by blanks: what follows the options
// (or "--"). The program keeps its files beside the executable; --appdir points it at another,
// existing folder (tests, a copy).
#include "common/sys/ProgramInfo.h"
#include "common/sys/RuntimeDir.h"
#include "common/ui/ProgramArgs.h"
#include "common/ui/ProgramStartUp.h"
#include "porthub/channels/ChannelKinds.h"
#include "porthub/core/shell/PortHubApp.h"

#include <QApplication>

#include <cstddef>
#include <string>

namespace {

constexpr const char* kUsage =
    "usage: QVPortHub [--appdir FOLDER] [LAUNCH-LINE]\n"
    "       QVPortHub --help | --version\n"
    "The port-mapping program. Started by the console, it takes the console's launch line (the\n"
    "rest of the command line, used when longer than 16 characters) and logs on by itself;\n"
    "QVPortHubAuto.xml in the program folder makes an unattended start. It keeps its files in\n"
    "its program folder, the executable's own unless --appdir names another, existing one.\n";

} // namespace

int main(int argc, char** argv)
{
    if (const auto done = qvsys::AnswerInfoOption(argc, argv, "QVPortHub", kUsage))
        return *done;
    qvsys::EnsureXdgRuntimeDir();
    QApplication qapp(argc, argv);
    // After Qt has taken its own options out of the command line.
    const auto args = qvui::TakeProgramArgs(argc, argv, {"QVPortHub", kUsage, true, {}});
    if (!args)
        return qvui::kBadCommandLine;
    qvui::CProgramStartUp::InitQt();
    qvporthub::RegisterChannelKinds();

    qvporthub::CPortHubApp app;
    if (args->appDir)
        app.SetAppDir(*args->appDir);
    std::string line;
    for (std::size_t i = 0; i < args->rest.size(); ++i) {
        if (i > 0)
            line += ' ';
        line += args->rest[i];
    }
    app.SetCommandLine(line);
    return qvui::RunProgram(app);
}
