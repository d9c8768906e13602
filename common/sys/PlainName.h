#pragma once
// Names from outside (an SN, a GUID text, a file name from a peer or a package) become
// files only as one plain component inside a chosen folder, never a way out of it.
#include <filesystem>
#include <optional>
#include <string_view>

namespace qvsys {

// True for one plain path component: not empty, not "." or "..", and no '/', '\\', NUL or ':'
// (in a Windows path a ':' names a drive or a stream, a '\\' a folder).
bool IsPlainName(std::string_view utf8Name);

// folder / name when the name is plain; nullopt otherwise.
std::optional<std::filesystem::path> JoinPlainName(const std::filesystem::path& folder,
                                                   std::string_view utf8Name);
// The same for a name held as program text (GBK), converted first: a GBK trail byte may be
// 0x5C and is not a separator. nullopt also when the text is not valid GBK.
std::optional<std::filesystem::path> JoinPlainGbkName(const std::filesystem::path& folder,
                                                      std::string_view gbkName);

} // namespace qvsys
