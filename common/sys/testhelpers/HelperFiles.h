#pragma once
// Shared by the child programs of the cross-process tests: a file appears whole or not at
// all, so the test that waits for it never reads half of it.
#include <cstdio>
#include <string>

namespace sysxphelper {

inline bool WriteWhole(const std::string& path, const std::string& text)
{
    const std::string tmp = path + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok && std::rename(tmp.c_str(), path.c_str()) == 0;
}

} // namespace sysxphelper
