// QVPatcher: the updater of the client programs in its program folder.
#include "common/sys/Process.h"
#include "common/ui/ProgramStartUp.h"
#include "patcher/shell/PatcherApp.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication qapp(argc, argv);
    qvui::CProgramStartUp::InitQt();
    qvpatcher::CQVPatcherApp app(qvsys::CurrentExecutable());
    return qvui::RunProgram(app);
}
