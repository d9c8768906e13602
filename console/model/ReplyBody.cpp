#include "console/model/ReplyBody.h"

#include <cstring>

#include <zlib.h>

namespace qvconsole {

namespace {
// zlib cannot expand a stream by more than about 1032 times; a larger claimed length is a lie
// and must not decide how much memory we take.
constexpr std::uint64_t kMaxInflateRatio = 1032;
constexpr std::uint64_t kSlack = 64;
} // namespace

std::optional<std::string> UnpackReplyBody(int packedMark, std::string_view payload)
{
    if ((packedMark & 0x0F) == 0)
        return std::string(payload);
    if (payload.size() < 4)
        return std::nullopt;
    std::uint32_t claimed = 0;
    std::memcpy(&claimed, payload.data(), 4);   // little-endian on every host we build for
    const std::string_view stream = payload.substr(4);
    if (claimed > stream.size() * kMaxInflateRatio + kSlack)
        return std::nullopt;
    std::string body(static_cast<std::size_t>(claimed) + kSlack, '\0');
    uLongf size = static_cast<uLongf>(body.size());
    if (uncompress(reinterpret_cast<Bytef*>(body.data()), &size,
                   reinterpret_cast<const Bytef*>(stream.data()), static_cast<uLong>(stream.size())) != Z_OK)
        return std::nullopt;
    body.resize(size);
    return body;
}

std::string PackReplyBody(std::string_view body)
{
    uLongf size = compressBound(static_cast<uLong>(body.size()));
    std::string out(4 + size, '\0');
    const auto length = static_cast<std::uint32_t>(body.size());
    std::memcpy(out.data(), &length, 4);
    if (compress(reinterpret_cast<Bytef*>(out.data() + 4), &size,
                 reinterpret_cast<const Bytef*>(body.data()), static_cast<uLong>(body.size())) != Z_OK)
        return {};
    out.resize(4 + size);
    return out;
}

} // namespace qvconsole
