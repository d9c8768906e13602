#include "tests/support/BuiltFile.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <system_error>

namespace qvtest {

namespace {

std::filesystem::path FindBuildFolder()
{
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    for (std::filesystem::path dir = exe.parent_path(); !ec && !dir.empty(); dir = dir.parent_path()) {
        if (std::filesystem::exists(dir / "CMakeCache.txt", ec))
            return dir;
        if (dir == dir.root_path())
            break;
    }
    // Every later step of the test would fail on a path that names nothing: say why once.
    std::fprintf(stderr, "BuiltFile: no build folder (CMakeCache.txt) above %s\n", exe.c_str());
    std::abort();
}

} // namespace

const char* BuiltFile(const char* relative)
{
    static std::mutex mutex;
    static std::map<std::string, std::string> paths;  // nodes stay put: their texts are handed out
    const std::lock_guard<std::mutex> lock(mutex);
    static const std::filesystem::path root = FindBuildFolder();
    auto [it, fresh] = paths.try_emplace(relative);
    if (fresh)
        it->second = (root / relative).lexically_normal().string();
    return it->second.c_str();
}

} // namespace qvtest
