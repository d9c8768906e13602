// QVFieldGate: the device bridge.
//   QVFieldGate [--appdir FOLDER] [--watchdog-port N] [--search-port N]
// The program keeps its files beside the executable; --appdir points it at another folder.
// The two ports replace the watchdog's 5181 and the gateways' 2008 (tests only).
#include "common/sys/SingleInstance.h"
#include "common/sys/WindowRegistry.h"
#include "common/ui/QtMessageBoxes.h"
#include "common/ui/QtTranslation.h"
#include "common/ui/WindowFit.h"
#include "fieldgate/shell/FGEApp.h"
#include "fieldgate/shell/MainFrame.h"

#include <QApplication>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

int main(int argc, char** argv)
{
    QApplication qapp(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    qvui::InstallQtMessageBoxes();
    qvui::InstallQtTranslation();
    qvui::InstallWindowFit();

    std::filesystem::path appDir = std::filesystem::canonical("/proc/self/exe").parent_path();
    std::uint16_t watchdogPort = qvfieldgate::CDaemonClient::kWatchdogPort;
    std::uint16_t searchPort = 2008;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--appdir") == 0)
            appDir = std::filesystem::absolute(argv[++i]);
        else if (std::strcmp(argv[i], "--watchdog-port") == 0)
            watchdogPort = static_cast<std::uint16_t>(std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--search-port") == 0)
            searchPort = static_cast<std::uint16_t>(std::atoi(argv[++i]));
    }

    // One bridge per user: a second start brings the first one's window to the front.
    qvsys::CSingleInstance instance("Global\\QV_FIELDGATE_V1");
    if (!instance.TryAcquire()) {
        const auto wnd = qvsys::CWindowRegistry::FindWindow(qvsys::MainWndPropName(appDir, qvsys::kTagFieldGate));
        if (wnd)
            qvsys::CWindowRegistry::BringToFront(wnd);
        return 0;
    }

    auto app = std::make_unique<qvfieldgate::CFGEApp>(appDir, watchdogPort);
    auto frame = std::make_unique<qvfieldgate::CMainFrame>(*app, searchPort);
    frame->showMaximized();
    if (frame->StartUp() != 0 || frame->IsShutDown())
        return 0;
    const int rc = QApplication::exec();
    frame.reset();
    app.reset();
    return rc;
}
