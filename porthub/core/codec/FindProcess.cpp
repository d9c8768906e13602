/*
 * Joins the folder and the plain file name to one full path, then looks for a process running that
 * file, not just its name.
 */
#include "porthub/core/codec/FindProcess.h"

#include "common/sys/PlainName.h"
#include "common/sys/Process.h"

namespace qvporthub {

int FindProcessByPath(const std::string& exeName, const std::filesystem::path& folder, pid_t* pid)
{
    const auto exe = qvsys::JoinPlainName(folder, exeName);
    if (!exe)
        return 0;
    const pid_t found = qvsys::FindProcessId(*exe);
    if (found <= 0)
        return 0;
    if (pid)
        *pid = found;
    return 1;
}

} // namespace qvporthub
