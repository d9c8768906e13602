// QVFieldGate: the device bridge.
//   QVFieldGate [--appdir FOLDER] [--watchdog-port N] [--search-port N]
// The program keeps its files beside the executable; --appdir points it at another folder.
// The two ports replace the watchdog's 5181 and the gateways' 2008 (tests only).
#include "common/sys/Process.h"
#include "common/ui/ProgramStartUp.h"
#include "fieldgate/shell/FGEApp.h"

#include <QApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

int main(int argc, char** argv)
{
    QApplication qapp(argc, argv);
    qvui::CProgramStartUp::InitQt();

    const qvui::TProgramArgs args = qvui::CProgramStartUp::ParseArgs(argc, argv);
    std::uint16_t watchdogPort = qvfieldgate::CDaemonClient::kWatchdogPort;
    std::uint16_t searchPort = qvfieldgate::kSearchDevicePort;
    for (std::size_t i = 0; i + 1 < args.rest.size(); ++i) {
        if (args.rest[i] == "--watchdog-port")
            watchdogPort = static_cast<std::uint16_t>(std::atoi(args.rest[++i].c_str()));
        else if (args.rest[i] == "--search-port")
            searchPort = static_cast<std::uint16_t>(std::atoi(args.rest[++i].c_str()));
    }
    qvfieldgate::CFGEApp app(args.appDir.value_or(qvsys::CurrentExeFolder()), watchdogPort, searchPort);
    return qvui::RunProgram(app);
}
