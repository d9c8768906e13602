#pragma once
// "--help" and "--version": a program asked only for its forms or its version prints them and
// ends before it touches a file, a lock or a window. Only an exact first argument counts, so
// no launch line or option value is ever taken for one.
#include <optional>
#include <string_view>

namespace qvsys {

// The exit code (0) when argv[1] is exactly "--help" or "--version", after printing the usage
// text or "<program> <version>" (the version stamp of this executable) to stdout; nullopt
// for every other command line.
std::optional<int> AnswerInfoOption(int argc, const char* const* argv, std::string_view program,
                                    std::string_view usage);

} // namespace qvsys
