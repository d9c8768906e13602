/*
 * Lists what is left of a runtime folder: entries directly in it with certain prefixes, then
 * shared-memory blocks carrying its tag. The folder must still exist, since the tag is built from
 * its device and inode.
 */
#include "tests/support/RuntimeLeftovers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace qvtest {

std::string SharedBlockTag(const std::filesystem::path& runtimeDir)
{
    struct stat st {};
    if (::stat(runtimeDir.c_str(), &st) != 0)
        return {};
    char tag[64];
    // User 1000, device 2051 and inode 255 give "qv-1000-803-ff-"; the closing dash keeps inode ff
    // from matching ff1.
    std::snprintf(tag, sizeof tag, "qv-%u-%llx-%llx-", static_cast<unsigned>(::getuid()),
                  static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino));
    return tag;
}

std::vector<std::string> RuntimeLeftovers(const std::filesystem::path& runtimeDir)
{
    std::vector<std::string> found;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(runtimeDir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind("wnd-", 0) == 0 || name.rfind("prop.", 0) == 0 || name.rfind("tmp.", 0) == 0)
            found.push_back(name);
    }
    const std::string tag = SharedBlockTag(runtimeDir);
    // An empty tag is a prefix of every name, so without that check all blocks would be listed.
    for (std::filesystem::directory_iterator it("/dev/shm", ec), end; !tag.empty() && !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(tag, 0) == 0)
            found.push_back(name);
    }
    return found;
}

} // namespace qvtest
