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
// Qt's own options ("-platform", "-session" from a desktop's session manager, ...) are Qt's:
// QApplication takes them out of the line it is given, so the line is read in two steps (see
// AnswerBeforeQt and TakeProgramArgs).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qvui {

// The exit code of a refused command line.
inline constexpr int kBadCommandLine = 2;

// One of the program's own options, each with a value.
struct TValueOption {
    std::string_view name;   // "--watchdog-port"
    // Why a value is refused, said after the option's name ("needs a port number ..."); empty
    // when it serves. Null: any value that is not empty.
    std::string (*check)(const std::string& value) = nullptr;
};

// What a program's command line may hold.
struct TCommandLine {
    std::string_view program;              // names the program in messages
    std::string_view usage;                // printed for --help and with a refusal
    bool appDir = true;                    // takes "--appdir FOLDER"
    std::vector<TValueOption> valueOptions;
    bool launchLine = false;               // takes the arguments that are not options
};

struct TProgramArgs {
    std::optional<std::filesystem::path> appDir;              // made absolute; the last one counts
    std::vector<std::pair<std::string, std::string>> options; // the program's own, by option
    std::vector<std::string> rest;                            // the arguments that are not options
    bool help = false;
    bool version = false;
    std::string error;                                        // why it is refused; empty if it is not
};

// The arguments are taken byte for byte (a launch line or a folder in any encoding).
TProgramArgs ParseProgramArgs(int argc, const char* const* argv, const TCommandLine& forms);

// Before QApplication, for a line that asks for the usage or the version: the answer (exit
// code 0), or its refusal when anything else in the line is amiss (kBadCommandLine, the reason
// and the usage on stderr); neither needs a display or makes a file. nullopt for any other
// line: the program makes its QApplication and reads the line with TakeProgramArgs.
std::optional<int> AnswerBeforeQt(int argc, const char* const* argv, const TCommandLine& forms);

// After QApplication has taken Qt's options out of argv: fills args, or gives the exit code
// with which the program ends at once (a refusal, written as above).
std::optional<int> TakeProgramArgs(int argc, const char* const* argv, const TCommandLine& forms, TProgramArgs& args);

} // namespace qvui
