#include "common/ui/ProgramArgs.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

namespace qvui {

namespace {

// The value of an option: after its "=", else the next argument (taken).
std::optional<std::string> OptionValue(int argc, const char* const* argv, int& i, std::string_view arg)
{
    if (const auto eq = arg.find('='); eq != std::string_view::npos)
        return std::string(arg.substr(eq + 1));
    if (i + 1 < argc && argv[i + 1])
        return std::string(argv[++i]);
    return std::nullopt;
}

std::string CheckAppDir(const std::filesystem::path& dir)
{
    std::error_code ec;
    const std::filesystem::file_status st = std::filesystem::status(dir, ec);
    if (!std::filesystem::exists(st))
        return "the program folder " + dir.string() + " does not exist";
    if (!std::filesystem::is_directory(st))
        return "the program folder " + dir.string() + " is not a folder";
    return std::string();
}

} // namespace

TProgramArgs ParseProgramArgs(int argc, const char* const* argv, const TCommandLine& forms)
{
    TProgramArgs args;
    int i = 1;
    for (; i < argc && argv[i]; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg.size() <= 2 || arg.substr(0, 2) != "--")
            break; // the rest begins
        const std::string_view name = arg.substr(0, arg.find('='));
        const bool isAppDir = forms.appDir && name == "--appdir";
        const bool isOwn = std::find(forms.valueOptions.begin(), forms.valueOptions.end(), name) !=
                           forms.valueOptions.end();
        if (!isAppDir && !isOwn) {
            args.error = "unknown option " + std::string(name);
            return args;
        }
        const std::optional<std::string> value = OptionValue(argc, argv, i, arg);
        if (!value || (isAppDir && value->empty())) {
            args.error = std::string(name) + (isAppDir ? " needs a folder" : " needs a value");
            return args;
        }
        if (isAppDir)
            args.appDir = std::filesystem::absolute(*value);
        else
            args.options.emplace_back(std::string(name), *value);
    }
    for (; i < argc && argv[i]; ++i)
        args.rest.emplace_back(argv[i]);
    // Made up, a folder would start an empty install there: only one that is there counts.
    if (args.appDir)
        args.error = CheckAppDir(*args.appDir);
    return args;
}

std::optional<TProgramArgs> TakeProgramArgs(int argc, const char* const* argv, const TCommandLine& forms)
{
    TProgramArgs args = ParseProgramArgs(argc, argv, forms);
    if (args.error.empty())
        return args;
    std::fprintf(stderr, "%.*s: %s\n%.*s", static_cast<int>(forms.program.size()), forms.program.data(),
                 args.error.c_str(), static_cast<int>(forms.usage.size()), forms.usage.data());
    std::fflush(stderr);
    return std::nullopt;
}

} // namespace qvui
