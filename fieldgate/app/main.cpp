// QVFieldGate: the device bridge.
//   QVFieldGate [--appdir FOLDER] [--watchdog-port N] [--search-port N]
// The program keeps its files beside the executable; --appdir points it at another folder.
// The two ports replace the watchdog's 5181 and the gateways' 2008 (tests only).
// A port that is not a number from 1 to 65535 ends the program at once with exit code 2.
#include "common/sys/Process.h"
#include "common/sys/ProgramInfo.h"
#include "common/sys/RuntimeDir.h"
#include "common/ui/ProgramStartUp.h"
#include "fieldgate/shell/FGEApp.h"

#include <QApplication>

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace {

constexpr const char* kUsage =
    "usage: QVFieldGate [--appdir FOLDER] [--watchdog-port N] [--search-port N]\n"
    "       QVFieldGate --help | --version\n"
    "The device bridge: finds gateways on the local network and relays their maintenance links\n"
    "to the platform. It keeps its files (QVFieldGate.ini, QVFieldGateStart.xml, FGProject/)\n"
    "in its program folder, the executable's own unless --appdir names another. The two ports\n"
    "replace the watchdog's 5181 and the gateways' 2008 (for tests).\n";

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

} // namespace

int main(int argc, char** argv)
{
    if (const auto done = qvsys::AnswerInfoOption(argc, argv, "QVFieldGate", kUsage))
        return *done;
    qvsys::EnsureXdgRuntimeDir();
    QApplication qapp(argc, argv);
    qvui::CProgramStartUp::InitQt();

    const qvui::TProgramArgs args = qvui::CProgramStartUp::ParseArgs(argc, argv);
    std::uint16_t watchdogPort = qvfieldgate::CDaemonClient::kWatchdogPort;
    std::uint16_t searchPort = qvfieldgate::kSearchDevicePort;
    for (std::size_t i = 0; i < args.rest.size(); ++i) {
        const std::string& option = args.rest[i];
        std::uint16_t* port = option == "--watchdog-port" ? &watchdogPort
                              : option == "--search-port" ? &searchPort
                                                          : nullptr;
        if (!port)
            continue;
        // A mistyped port would leave the bridge talking to nobody: refuse it before anything starts.
        const bool given = i + 1 < args.rest.size();
        const std::optional<std::uint16_t> value = given ? PortValue(args.rest[++i]) : std::nullopt;
        if (!value) {
            std::fprintf(stderr, "QVFieldGate: %s needs a port number from 1 to 65535%s%s%s\n", option.c_str(),
                         given ? ", not \"" : "", given ? args.rest[i].c_str() : "", given ? "\"" : "");
            return 2;
        }
        *port = *value;
    }
    qvfieldgate::CFGEApp app(args.appDir.value_or(qvsys::CurrentExeFolder()), watchdogPort, searchPort);
    return qvui::RunProgram(app);
}
