// QVConsole: the enterprise management console.
//   QVConsole [--appdir FOLDER]
// The program keeps its files beside the executable; --appdir points it at another
// folder (tests, a copied installation).
#include "common/ui/QtMessageBoxes.h"
#include "common/ui/QtTranslation.h"
#include "console/shell/VQApp.h"

#include <QApplication>

#include <cstring>
#include <filesystem>

int main(int argc, char** argv)
{
    QApplication qapp(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    qvui::InstallQtMessageBoxes();
    qvui::InstallQtTranslation();

    qvconsole::CVQApp app;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--appdir") == 0)
            app.SetAppDir(std::filesystem::absolute(argv[i + 1]));

    if (!app.InitInstance())
        return app.ExitCode();
    int rc = 0;
    if (!app.IsShutDown())
        rc = QApplication::exec();
    app.ExitInstance();
    return rc;
}
