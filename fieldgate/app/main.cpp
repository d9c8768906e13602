// QVFieldGate: the device bridge.
//   QVFieldGate [--appdir FOLDER] [--watchdog-port N] [--search-port N]
// The program keeps its files beside the executable; --appdir points it at another, existing
// folder.
// The two ports replace the watchdog's 5181 and the gateways' 2008 (tests only).
// A port that is not a number from 1 to 65535 is refused with the rest of the command line.
#include "common/sys/Process.h"
#include "common/ui/ProgramMain.h"
#include "common/ui/ProgramStartUp.h"
#include "fieldgate/shell/FGEApp.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>

namespace {

constexpr const char* kUsage =
    "usage: QVFieldGate [--appdir FOLDER] [--watchdog-port N] [--search-port N]\n"
    "       QVFieldGate --help | -h | --version\n"
    "The device bridge: finds gateways on the local network and relays their maintenance links\n"
    "to the platform. It keeps its files (QVFieldGate.ini, QVFieldGateStart.xml, FGProject/)\n"
    "in its program folder, the executable's own unless --appdir names another, existing one.\n"
    "The two ports replace the watchdog's 5181 and the gateways' 2008 (for tests).\n";

// A port option's value: a decimal number from 1 to 65535 and nothing else.
std::optional<std::uint16_t> PortValue(const std::string& text)
{
    unsigned value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || stop != end || value == 0 || value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// A mistyped port would leave the bridge talking to nobody.
std::string CheckPort(const std::string& text)
{
    return PortValue(text) ? std::string() : "needs a port number from 1 to 65535, not \"" + text + "\"";
}

} // namespace

int main(int argc, char** argv)
{
    const qvui::TCommandLine forms{
        .program = "QVFieldGate",
        .usage = kUsage,
        .appDir = true,
        .valueOptions = {{.name = "--watchdog-port", .check = CheckPort}, {.name = "--search-port", .check = CheckPort}},
    };
    return qvui::ProgramMain(argc, argv, forms, [](const qvui::TProgramArgs& args) {
        std::uint16_t watchdogPort = qvfieldgate::CDaemonClient::kWatchdogPort;
        std::uint16_t searchPort = qvfieldgate::kSearchDevicePort;
        for (const auto& [option, text] : args.options)   // each checked with the line (CheckPort)
            (option == "--watchdog-port" ? watchdogPort : searchPort) = PortValue(text).value();
        qvfieldgate::CFGEApp app(args.appDir.value_or(qvsys::CurrentExeFolder()), watchdogPort, searchPort);
        return qvui::RunProgram(app);
    });
}
