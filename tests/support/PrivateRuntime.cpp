#include "tests/support/TestMain.h"

#include "tests/support/RuntimeLeftovers.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace qvtest {

namespace {

std::string g_folder;
pid_t g_owner = 0;

// The shared-memory blocks named after a runtime folder under ours ("qv-<uid>-<dev>-<inode>-",
// common/sys/SharedMemory) that a test left behind, by killing a process that held one: the
// names are new in every run, so nothing would ever open and clear them again.
void RemoveSharedBlocks()
{
    std::vector<std::string> tags;
    std::error_code ec;
    const auto addTag = [&](const std::filesystem::path& dir) {
        if (std::string tag = SharedBlockTag(dir); !tag.empty())
            tags.push_back(std::move(tag));
    };
    addTag(g_folder);
    for (std::filesystem::recursive_directory_iterator it(g_folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_directory(ec))
            addTag(it->path());
    for (std::filesystem::directory_iterator it("/dev/shm", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        for (const std::string& tag : tags)
            if (name.compare(0, tag.size(), tag) == 0)
                ::shm_unlink(("/" + name).c_str());
    }
}

void RemoveFolder()
{
    // Only the process that made it: a forked child that exits must leave it to its parent.
    if (g_folder.empty() || ::getpid() != g_owner)
        return;
    RemoveSharedBlocks();
    std::error_code ec;
    std::filesystem::remove_all(g_folder, ec);
}

} // namespace

void UsePrivateRuntimeFolder()
{
    // A folder exported for the programs (a demo's) would be shared by every test process.
    ::unsetenv("QV_RUNTIME_DIR");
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
