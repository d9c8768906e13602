#pragma once
// A program's command line: its options first ("--appdir FOLDER" for the programs that keep
// their files in a program folder, and the program's own "--name VALUE" options, also written
// "--name=VALUE"), then the rest, which the first other argument or "--" begins (the
// port-mapping program's launch line). A command line that cannot be what the user meant is
// refused before the program touches anything: an option of the "--name" form the program does
// not know, an option without its value, a program folder that is not an existing folder.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qvui {

// The exit code of a refused command line.
inline constexpr int kBadCommandLine = 2;

// What a program's command line may hold.
struct TCommandLine {
    std::string_view program;                   // names the program in messages
    std::string_view usage;                     // printed with a refusal
    bool appDir = true;                         // takes "--appdir FOLDER"
    std::vector<std::string_view> valueOptions; // the program's own options, each with a value
};

struct TProgramArgs {
    std::optional<std::filesystem::path> appDir;              // made absolute; the last one counts
    std::vector<std::pair<std::string, std::string>> options; // the program's own, in order
    std::vector<std::string> rest;                            // the arguments after the options
    std::string error;                                        // why it is refused; empty if it is not
};

TProgramArgs ParseProgramArgs(int argc, const char* const* argv, const TCommandLine& forms);

// ParseProgramArgs; a refusal writes "<program>: <why>" and the usage to stderr and gives
// nullopt, and the program then ends with kBadCommandLine.
std::optional<TProgramArgs> TakeProgramArgs(int argc, const char* const* argv, const TCommandLine& forms);

} // namespace qvui
