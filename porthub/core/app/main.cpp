// QVPortHub: the port-mapping program.
//   QVPortHub [--appdir FOLDER] [PortHubLaunchLine]
// The launch line is the rest of the command line joined by blanks. The program keeps its
// files beside the executable; --appdir points it at another folder (tests, a copy).
#include "common/ui/QtMessageBoxes.h"
#include "common/ui/QtTranslation.h"
#include "porthub/channels/ChannelKinds.h"
#include "porthub/core/shell/PortHubApp.h"

#include <QApplication>

#include <cstring>
#include <filesystem>
#include <vector>

int main(int argc, char** argv)
{
    QApplication qapp(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    qvui::InstallQtMessageBoxes();
    qvui::InstallQtTranslation();
    qvporthub::RegisterChannelKinds();

    qvporthub::CPortHubApp app;
    std::vector<const char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--appdir") == 0 && i + 1 < argc) {
            app.SetAppDir(std::filesystem::absolute(argv[++i]));
            continue;
        }
        rest.push_back(argv[i]);
    }
    std::string line;
    for (std::size_t i = 1; i < rest.size(); ++i) {
        if (i > 1)
            line += ' ';
        line += rest[i];
    }
    app.SetCommandLine(line);

    if (!app.InitInstance())
        return app.ExitCode();
    int rc = 0;
    if (!app.IsShutDown())
        rc = QApplication::exec();
    app.ExitInstance();
    return rc;
}
