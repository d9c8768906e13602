#pragma once
// A program's command line, read by Qt's QCommandLineParser with the usual conventions:
// options of the "--name VALUE" / "--name=VALUE" form ("--appdir FOLDER" for the programs
// that keep their files in a program folder, and the program's own), "--help" (also "-h") and
// "--version", "--" ending the options, and, for the port-mapping program, the arguments that
// are not options, its launch line. The whole line is checked before any of it is acted on,
// and a line that cannot be what the user meant is refused before the program touches
// anything: an unknown option wherever it stands, a long option written with one dash
// ("-appdir"), an option without its value (the next argument is an option, not a value), a
// word where the program takes none, a program folder that is not an existing folder.
//
// Qt's own options ("-platform NAME", "-session ID" from a desktop's session manager, ...),
// with one dash or two, are Qt's: they are set aside for QApplication with their values, and
// one that needs a value and has none is refused like ours. The whole line is read before
// QApplication, so an answer or a refusal needs no display.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qvui {

// The exit codes besides 0 (ended as asked, or by the user): a start that could not do what
// it was started for (the reason on stderr), and a refused command line.
inline constexpr int kStartFailed = 1;
inline constexpr int kBadCommandLine = 2;

// One of the program's own options, each with a value.
struct TValueOption {
    std::string_view name{};   // "--watchdog-port"
    // Why a value is refused, said after the option's name ("needs a port number ..."); empty
    // when it serves. Null: any value that is not empty.
    std::string (*check)(const std::string& value) = nullptr;
};

// What a program's command line may hold.
struct TCommandLine {
    std::string_view program{};            // names the program in messages
    std::string_view usage{};              // printed for --help and with a refusal
    bool appDir = true;                    // takes "--appdir FOLDER"
    std::vector<TValueOption> valueOptions{};
    bool launchLine = false;               // takes the arguments that are not options
};

struct TProgramArgs {
    std::optional<std::filesystem::path> appDir;              // made absolute; the last one counts
    std::vector<std::pair<std::string, std::string>> options; // the program's own, by option
    std::vector<std::string> rest;                            // the arguments that are not options
    std::vector<std::string> qtArgs;                          // Qt's options with their values, in order
    bool help = false;
    bool version = false;
    std::string error;                                        // why it is refused; empty if it is not
};

// The arguments are taken byte for byte (a launch line or a folder in any encoding).
TProgramArgs ParseProgramArgs(int argc, const char* const* argv, const TCommandLine& forms);

// Before QApplication: fills args, or gives the exit code with which the program ends at once:
// 0 after the usage or the version on stdout, kBadCommandLine after "<program>: <why>" and the
// usage on stderr. Neither needs a display or makes a file.
std::optional<int> TakeProgramArgs(int argc, const char* const* argv, const TCommandLine& forms, TProgramArgs& args);

// The lines every program's usage ends with: Qt's options and the exit codes.
extern const char* const kUsageTail;

} // namespace qvui
