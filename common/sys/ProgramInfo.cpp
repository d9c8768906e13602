/*
 * Compares the first argument with the two option names, writes the usage text or the version read
 * from the running executable, and leaves ending the process to the caller.
 */
#include "common/sys/ProgramInfo.h"

#include "common/sys/ElfVersion.h"
#include "common/sys/Process.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace qvsys {

std::optional<int> AnswerInfoOption(int argc, const char* const* argv, std::string_view program,
                                    std::string_view usage)
{
    if (argc < 2 || !argv[1])
        return std::nullopt;
    if (std::strcmp(argv[1], "--help") == 0) {
        std::fwrite(usage.data(), 1, usage.size(), stdout);
    } else if (std::strcmp(argv[1], "--version") == 0) {
        const std::string version = ReadElfVersion(CurrentExecutable()).value_or("(no version stamp)");
        // The precision bounds the read, since a string_view need not end in a null byte.
        std::printf("%.*s %s\n", static_cast<int>(program.size()), program.data(), version.c_str());
    } else {
        return std::nullopt;
    }
    std::fflush(stdout);
    return 0;
}

} // namespace qvsys
