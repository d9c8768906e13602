// QVPortHub: the port-mapping program.
//   QVPortHub [--appdir FOLDER] [PortHubLaunchLine]
// The launch line is the rest of the command line joined by blanks. The program keeps its
// files beside the executable; --appdir points it at another folder (tests, a copy).
#include "common/ui/ProgramStartUp.h"
#include "porthub/channels/ChannelKinds.h"
#include "porthub/core/shell/PortHubApp.h"

#include <QApplication>

#include <cstddef>
#include <string>

int main(int argc, char** argv)
{
    QApplication qapp(argc, argv);
    qvui::CProgramStartUp::InitQt();
    qvporthub::RegisterChannelKinds();

    qvporthub::CPortHubApp app;
    const qvui::TProgramArgs args = qvui::CProgramStartUp::ParseArgs(argc, argv);
    if (args.appDir)
        app.SetAppDir(*args.appDir);
    std::string line;
    for (std::size_t i = 0; i < args.rest.size(); ++i) {
        if (i > 0)
            line += ' ';
        line += args.rest[i];
    }
    app.SetCommandLine(line);
    return qvui::RunProgram(app);
}
