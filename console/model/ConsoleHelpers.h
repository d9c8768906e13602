#pragma once
// The console's shared helpers that are not pure text: JSON member accessors, file and
// folder tests, processes, file versions, GUID and MD5 texts. Thin wrappers over
// common/sys and common/wire; the text helpers live in common/text.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <json/value.h>

#include "common/sys/Guid.h"
#include "common/wire/Crypto.h"

namespace qvconsole {

// Integer of a member: missing, null, false, object and array 0; true 1; a string the value
// of its leading digits (as atoi); an integer that fits 32 bits itself; any other number its
// value truncated (saturated at the int32 range).
std::int32_t JsonGetInt(const Json::Value& object, const char* key);
// Text of a member: missing, null, object and array empty; false "0"; true "1"; a string
// itself; an integer that fits 32 bits "%d"; any other number "%.5f".
std::string JsonGetString(const Json::Value& object, const char* key);
// The same for a value already looked up.
std::int32_t JsonValueToInt(const Json::Value& value);
std::string JsonValueToString(const Json::Value& value);

// An existing entry that is not a directory.
bool FileExists(const std::filesystem::path& path);
bool DirExists(const std::filesystem::path& path);
// Creates every missing folder of the path; true when it is a directory afterwards.
bool CreateDirPath(const std::filesystem::path& path);

// A running process whose executable is folder/exeName.
bool IsProcessRunning(const std::filesystem::path& exeName, const std::filesystem::path& folder);
// The file's version text ("%d.%d.%d.%d") into text; false, text unchanged, when it has none.
bool GetFileVersionText(const std::filesystem::path& path, std::string& text);

// A new GUID as "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
void NewGuidBraced(std::string& text);
std::string NewGuidString();
// "%08x%04x%04x%02x..." of a GUID: 32 lower-case hex digits.
inline std::string GuidToHex32(const qvsys::TGuid& guid) { return guid.ToHex32(); }
// 32 lower-case hex digits of a new GUID (the "ssid" of patch commands).
std::string NewGuidHex32();

// "%04d-%02d-%02d %02d:%02d:%02d %03d" of a seconds-and-milliseconds pair.
struct TTimeMs {
    std::int32_t sec = 0;
    std::int32_t ms = 0;
};
std::string TimeMsToText(const TTimeMs& time);

inline const std::string& EmptyCString()
{
    static const std::string empty;
    return empty;
}

// MD5 in pieces (RFC 1321): Update any number of times, then Final writes the 16-byte
// digest and starts over.
class TMd5Context {
public:
    void Update(const void* data, std::size_t length) { m_stream.Update(data, length); }
    qvwire::Md5Digest Final() { return m_stream.Final(); }

private:
    qvwire::Md5Stream m_stream;
};
inline void MD5Update(TMd5Context& ctx, const void* data, std::size_t length) { ctx.Update(data, length); }
inline void MD5Final(std::uint8_t digest[16], TMd5Context& ctx)
{
    const auto d = ctx.Final();
    for (std::size_t i = 0; i < d.size(); ++i)
        digest[i] = d[i];
}
// 32 upper-case hex digits of the MD5 of the bytes.
std::string Md5Text(std::string_view bytes);

} // namespace qvconsole

namespace qvconsole {

// The whole file, or nullopt when it cannot be read or is larger than maxBytes.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path,
                                         std::uintmax_t maxBytes = 64u << 20);
// Replaces the file with the bytes: written to a temporary beside it and renamed over it,
// so a failed write leaves the old file whole; a private file gets mode 0600. False when
// that failed.
bool WriteWholeFile(const std::filesystem::path& path, std::string_view bytes,
                    bool privateFile = false);

} // namespace qvconsole
