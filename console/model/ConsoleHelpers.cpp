/*
 * Turns JSON values into integers and texts, tests and creates folders, forwards to the system,
 * time and hash helpers, and reads or replaces whole files. The two member accessors check that
 * the member exists and leave the conversion to the value functions, so both routes give the same
 * result. The file tests use the overloads that fill an error code, so a failed lookup gives false
 * instead of an exception. No state is kept between calls.
 */
#include "console/model/ConsoleHelpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <system_error>

#include "common/sys/ElfVersion.h"
#include "common/sys/Guid.h"
#include "common/sys/Process.h"
#include "common/text/TimeText.h"

namespace qvconsole {

namespace fs = std::filesystem;

std::int32_t JsonValueToInt(const Json::Value& v)
{
    if (v.isBool())
        return v.asBool() ? 1 : 0;
    if (v.isString())
        return std::atoi(v.asCString());
    if (v.isInt())
        return v.asInt();
    // Reached only by numbers that are not a 32-bit integer: -2.7 becomes -2, and 3e9 becomes
    // 2147483647.
    if (v.isNumeric()) {
        const double d = std::trunc(v.asDouble());
        // NaN must be caught before the range tests: each comparison with it is false, so it would
        // reach the cast, which is undefined for it.
        if (std::isnan(d))
            return 0;
        if (d <= std::numeric_limits<std::int32_t>::min())
            return std::numeric_limits<std::int32_t>::min();
        if (d >= std::numeric_limits<std::int32_t>::max())
            return std::numeric_limits<std::int32_t>::max();
        return static_cast<std::int32_t>(d);
    }
    return 0;
}

std::string JsonValueToString(const Json::Value& v)
{
    if (v.isBool())
        return v.asBool() ? "1" : "0";
    if (v.isString())
        return v.asString();
    // JsonCpp also counts a real without a fraction as an int when it fits, so 3.0 gives "3" while
    // 2.5 gives "2.50000".
    if (v.isInt())
        return std::to_string(v.asInt());
    if (v.isNumeric()) {
        // The largest double has 309 digits before the point; with sign, point, five decimals and
        // the terminator it still fits.
        char buf[400];
        std::snprintf(buf, sizeof buf, "%.5f", v.asDouble());
        return buf;
    }
    return {};
}

std::int32_t JsonGetInt(const Json::Value& object, const char* key)
{
    if (!object.isObject() || !object.isMember(key))
        return 0;
    return JsonValueToInt(object[key]);
}

std::string JsonGetString(const Json::Value& object, const char* key)
{
    if (!object.isObject() || !object.isMember(key))
        return {};
    return JsonValueToString(object[key]);
}

bool FileExists(const fs::path& path)
{
    std::error_code ec;
    // status follows symbolic links, so a link to a folder counts as a folder and a dangling link
    // as missing.
    const auto st = fs::status(path, ec);
    return !ec && fs::exists(st) && !fs::is_directory(st);
}

bool DirExists(const fs::path& path)
{
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool CreateDirPath(const fs::path& path)
{
    if (DirExists(path))
        return true;
    std::error_code ec;
    fs::create_directories(path, ec);
    // The folder itself is tested rather than the error code, so a folder that something else
    // created in the meantime still counts as success.
    return DirExists(path);
}

bool IsProcessRunning(const fs::path& exeName, const fs::path& folder)
{
    return qvsys::IsProcessRunning(folder / exeName);
}

bool GetFileVersionText(const fs::path& path, std::string& text)
{
    auto version = qvsys::ReadElfVersion(path);
    if (!version)
        return false;
    text = *version;
    return true;
}

void NewGuidBraced(std::string& text)
{
    text = qvsys::NewGuidBracedText();
}

std::string NewGuidString()
{
    return qvsys::NewGuidBracedText();
}

std::string NewGuidHex32()
{
    return qvsys::NewGuidHex32Text();
}

std::string TimeMsToText(const TTimeMs& time)
{
    return qvtext::TimeToTextMs(time.sec, time.ms);
}

std::string Md5Text(std::string_view bytes)
{
    return qvwire::Md5Hex(bytes.data(), bytes.size());
}

} // namespace qvconsole

namespace qvconsole {

std::optional<std::string> ReadWholeFile(const fs::path& path, std::uintmax_t maxBytes)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return std::nullopt;
    std::string bytes;
    char buf[65536];
    std::size_t n = 0;
    bool ok = true;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        // Tested before appending, so the text never grows beyond the limit; a file of exactly
        // maxBytes is still accepted.
        if (bytes.size() + n > maxBytes) {
            ok = false;
            break;
        }
        bytes.append(buf, n);
    }
    // fread returns 0 both at the end and on an error; only ferror tells them apart. An empty file
    // gives an empty string, not nullopt.
    if (std::ferror(f))
        ok = false;
    std::fclose(f);
    if (!ok)
        return std::nullopt;
    return bytes;
}

bool WriteWholeFile(const fs::path& path, std::string_view bytes, bool privateFile)
{
    // The temporary lies in the target's own folder, so the rename stays on one file system and
    // replaces the old file in one step.
    fs::path temp = path;
    temp += ".tmp";
    // A private file is never readable by others, not even for a moment.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                          privateFile ? 0600 : 0666);
    if (fd < 0)
        return false;
    // The mode given to open applies only to a file it creates; a leftover temporary keeps its old
    // mode, so the mode is set here before the first byte is written.
    bool ok = !privateFile || ::fchmod(fd, 0600) == 0;
    std::size_t done = 0;
    // write may take only part of the bytes, so the loop goes on from done; an interrupted call is
    // repeated, and a result of 0 counts as failure.
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += static_cast<std::size_t>(n);
    }
    // close stands first in the expression so that the descriptor is released even after a failed
    // write; its own error also fails the call.
    ok = (::close(fd) == 0) && ok;
    std::error_code ec;
    if (ok) {
        fs::rename(temp, path, ec);
        ok = !ec;
    }
    if (!ok)
        fs::remove(temp, ec);
    return ok;
}

} // namespace qvconsole
