#include "common/sys/RuntimeDir.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace qvsys {

namespace {

// Longest sanitised part kept as it is; longer names are cut and given a hash.
constexpr std::size_t kMaxPlainName = 64;

bool IsPlainByte(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

std::uint64_t Fnv1a64(std::string_view s)
{
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

// Makes the folder when missing and accepts it only as a real folder of this user; a folder
// of ours with looser rights is tightened, since its sockets and locks must stay private.
bool EnsurePrivateDir(const std::filesystem::path& dir)
{
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
        return false;
    return true;
}

const char* XdgRuntimeDir()
{
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    return xdg && xdg[0] == '/' ? xdg : nullptr;
}

std::filesystem::path FallbackXdgDir()
{
    return "/tmp/quorvex-" + std::to_string(::getuid());
}

} // namespace

std::filesystem::path RuntimeDir()
{
    std::filesystem::path dir;
    if (const char* over = std::getenv("QV_RUNTIME_DIR"); over && *over) {
        dir = over;
    } else if (const char* xdg = XdgRuntimeDir()) {
        dir = std::filesystem::path(xdg) / "quorvex";
    } else {
        const std::filesystem::path base = FallbackXdgDir();
        if (!EnsurePrivateDir(base))
            return {};
        dir = base / "quorvex";
    }
    if (!EnsurePrivateDir(dir))
        return {};
    return dir;
}

void EnsureXdgRuntimeDir()
{
    if (XdgRuntimeDir())
        return;
    const std::filesystem::path base = FallbackXdgDir();
    if (EnsurePrivateDir(base))
        ::setenv("XDG_RUNTIME_DIR", base.c_str(), 1);
}

std::string RuntimeFileName(std::string_view prefix, std::string_view objectName)
{
    std::string plain;
    plain.reserve(objectName.size());
    for (unsigned char c : objectName)
        plain += IsPlainByte(c) ? static_cast<char>(c) : '_';
    // A changed or cut name gets a hash of the original, so "A\B" and "A_B" stay two objects;
    // a name of dots alone would name the folder or its parent once the prefix is empty.
    if (plain != objectName || plain.empty() || plain.find_first_not_of('.') == std::string::npos ||
        plain.size() > kMaxPlainName) {
        char hash[17];
        std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(Fnv1a64(objectName)));
        plain = plain.substr(0, kMaxPlainName - 17) + "~" + hash;
    }
    return std::string(prefix) + plain;
}

} // namespace qvsys
