#pragma once
// Whether a program runs from a given folder: the edge runtime's check.
#include <sys/types.h>

#include <filesystem>
#include <string>

namespace qvporthub {

// 1 with *pid set when a process runs the executable folder/exeName (exeName one plain
// file name), else 0 with *pid untouched. A process of the same name started from another
// folder does not count.
int FindProcessByPath(const std::string& exeName, const std::filesystem::path& folder, pid_t* pid);

} // namespace qvporthub
