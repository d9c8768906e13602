#pragma once
// Replacing a file's contents so that a reader (or a crash) sees the old file or the whole
// new one, never a part: the bytes go to a temporary file beside the target, are checked
// written and synced, and the temporary is renamed over the target.
#include <cstddef>
#include <filesystem>
#include <string>

namespace qvsys {

// True when the target now holds the bytes. On false the target is unchanged, the
// temporary is gone and error (when given) says what failed.
bool ReplaceFileContents(const std::filesystem::path& target, const void* data, std::size_t size,
                         std::string* error = nullptr);

} // namespace qvsys
