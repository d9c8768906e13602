#include "tests/support/TestMain.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace qvtest {

namespace {

std::string g_folder;
pid_t g_owner = 0;

void RemoveFolder()
{
    // Only the process that made it: a forked child that exits must leave it to its parent.
    if (g_folder.empty() || ::getpid() != g_owner)
        return;
    std::error_code ec;
    std::filesystem::remove_all(g_folder, ec);
}

} // namespace

void UsePrivateRuntimeFolder()
{
    if (const char* set = std::getenv("QV_RUNTIME_DIR"); set && *set)
        return;
    std::error_code ec;
    std::string tmpl = (std::filesystem::temp_directory_path(ec) / "qvtest-run-XXXXXX").string();
    if (ec || !::mkdtemp(tmpl.data()))
        return; // the shared folder then, as before
    g_folder = tmpl;
    g_owner = ::getpid();
    setenv("XDG_RUNTIME_DIR", g_folder.c_str(), 1);
    std::atexit(RemoveFolder);
}

} // namespace qvtest
