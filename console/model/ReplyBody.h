#pragma once
// The body of a platform reply that may come packed: with a packed-body mark of 0 the
// payload is the body; otherwise a uint32 unpacked length N and a zlib stream follow.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qvconsole {

// The body, or nullopt when a packed payload is short, claims a length its stream cannot
// hold, or does not inflate.
std::optional<std::string> UnpackReplyBody(int packedMark, std::string_view payload);
// The packed form of a body (for peers and tests): uint32 length, then compress() output.
std::string PackReplyBody(std::string_view body);

} // namespace qvconsole
