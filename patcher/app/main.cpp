// QVPatcher: the updater of the client programs in its program folder.
#include "common/sys/Process.h"
#include "common/ui/QtMessageBoxes.h"
#include "common/ui/QtTranslation.h"
#include "common/ui/WindowFit.h"
#include "patcher/shell/PatcherApp.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication qapp(argc, argv);
    // The tray program lives on with every window hidden.
    QApplication::setQuitOnLastWindowClosed(false);
    qvui::InstallQtMessageBoxes();
    qvui::InstallQtTranslation();
    qvui::InstallWindowFit();
    qvpatcher::CQVPatcherApp app(qvsys::CurrentExecutable());
    if (!app.InitInstance())
        return 0;
    return QApplication::exec();
}
