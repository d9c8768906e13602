// QVConsole: the enterprise management console.
//   QVConsole [--appdir FOLDER]
// The program keeps its files beside the executable; --appdir points it at another
// folder (tests, a copied installation).
#include "common/ui/ProgramStartUp.h"
#include "console/shell/VQApp.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication qapp(argc, argv);
    qvui::CProgramStartUp::InitQt();

    qvconsole::CVQApp app;
    const qvui::TProgramArgs args = qvui::CProgramStartUp::ParseArgs(argc, argv);
    if (args.appDir)
        app.SetAppDir(*args.appDir);
    return qvui::RunProgram(app);
}
