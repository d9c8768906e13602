/*
 * Builds and reads the two layers of a logon request. BuildJson and ParseJson handle the inner
 * JSON text, WriteBody and ReadBody the outer binary body around an opaque block. Sealing and
 * opening that block happen between the layers and belong to the caller. CurrentOsInfo supplies
 * the system part of the fields. The methods share no state, and texts stay GBK bytes throughout,
 * which is why the JSON code avoids anything that would re-encode them.
 */
#include "common/wire/LogonRequest.h"
#include "common/wire/JsonText.h"

#include "common/text/Gbk.h"

#include <cstdio>
#include <cstdlib>
#include <json/json.h>
#include <memory>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace qvwire {

namespace {

// Counts bytes after conversion, so a name of double-byte characters keeps at most 128 of them.
constexpr std::size_t kMaxUserBytes = 256;

// Shifting byte by byte gives little-endian output on any host: 1 becomes 01 00 00 00.
void PutLogonLe32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Each byte is widened before its shift, since p[3] as a plain int could be shifted into the sign
// bit.
std::uint32_t LogonLe32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

Json::Value Text(const std::string& s)
{
    // Bytes as they are (GBK), embedded zero bytes included.
    return Json::Value(s.data(), s.data() + s.size());
}

// A missing key reads as a null value, so absent and wrongly typed members both give an empty
// string. obj must be an object, which ParseJson checks first.
std::string StringMember(const Json::Value& obj, const char* key)
{
    const Json::Value& v = obj[key];
    return v.isString() ? v.asString() : std::string();
}

// Numbers outside the int range also give 0, for example 3000000000.
int IntMember(const Json::Value& obj, const char* key)
{
    const Json::Value& v = obj[key];
    return v.isInt() ? v.asInt() : 0;
}

// Leading decimal digits of each dot-separated part: "6.1.0-18-amd64" gives 6, 1, 0.
void ParseRelease(const char* s, int out[3])
{
    for (int i = 0; i < 3; ++i) {
        out[i] = 0;
        char* end = nullptr;
        const long v = std::strtol(s, &end, 10);
        if (end == s)
            return;
        out[i] = v < 0 || v > 0x7FFFFFFF ? 0 : static_cast<int>(v);
        if (*end != '.')
            return;
        s = end + 1;
    }
}

// Cuts a GBK text to at most max bytes without splitting a double-byte character.
std::string CutGbk(const std::string& s, std::size_t max)
{
    std::size_t i = 0;
    while (i < s.size()) {
        // The scan starts at the front because a second byte may also be 0x81 or above. With max 3
        // and two double-byte characters, the second would reach 4, so 2 bytes remain. A lone lead
        // byte at the end counts as one.
        const std::size_t step =
            static_cast<unsigned char>(s[i]) >= 0x81 && i + 1 < s.size() ? 2 : 1;
        if (i + step > max)
            break;
        i += step;
    }
    return s.substr(0, i);
}

} // namespace

std::string LogonRequest::FormatVersion(std::uint32_t word)
{
    char buf[48];
    std::snprintf(buf, sizeof buf, "%d.%d.%d.%d", static_cast<int>(word & 0x1F),
                  static_cast<int>((word >> 5) & 0x1F), static_cast<int>((word >> 10) & 0x3FF),
                  static_cast<int>(word >> 20));
    return buf;
}

std::string LogonRequest::BuildJson(const LogonFields& f)
{
    char buf[64];
    Json::Value osi(Json::objectValue);
    std::snprintf(buf, sizeof buf, "%d.%d", f.os.spMajor, f.os.spMinor);
    // The JSON value copies the text, so buf can be reused for "v".
    osi["sp"] = buf;
    osi["t"] = 0;
    osi["u"] = Text(f.os.user);
    std::snprintf(buf, sizeof buf, "%d.%d.%d", f.os.major, f.os.minor, f.os.build);
    osi["v"] = buf;

    Json::Value root(Json::objectValue);
    root["_osi"] = osi;
    root["ckind"] = f.clientKind;
    // Without a customer the key is left out altogether, and ParseJson then leaves the optional
    // empty.
    if (f.customer) {
        Json::Value k(Json::objectValue);
        k["sn"] = Text(f.customer->sn);
        k["user"] = Text(f.customer->user);
        k["token"] = Text(f.customer->token);
        root["kelmaro"] = k;
    }
    root["uent"] = Text(f.application);
    root["uname"] = Text(f.account);
    root["upsw"] = Text(f.password);
    root["ver"] = FormatVersion(f.versionWord);

    // emitUTF8 passes bytes above 0x7F through untouched, so GBK text survives; the old
    // compact writer would re-encode them as if they were UTF-8.
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    b["emitUTF8"] = true;
    b["commentStyle"] = "None";
    return Json::writeString(b, root) + "\n";
}

std::optional<LogonFields> LogonRequest::ParseJson(std::string_view json, std::string* versionText)
{
    const auto parsed = ParseJsonText(json);
    // Lookup by key needs an object, so arrays and plain values end here.
    if (!parsed || !parsed->isObject())
        return std::nullopt;
    const Json::Value& root = *parsed;

    LogonFields f;
    // Missing members do not fail the parse; they come back as 0 or empty, and the caller must
    // judge them.
    f.clientKind = IntMember(root, "ckind");
    f.application = StringMember(root, "uent");
    f.account = StringMember(root, "uname");
    f.password = StringMember(root, "upsw");
    if (versionText)
        *versionText = StringMember(root, "ver");
    const Json::Value& osi = root["_osi"];
    if (osi.isObject()) {
        f.os.user = StringMember(osi, "u");
        // sscanf sets only the numbers it matches, so "6.1" leaves build at its initial 0.
        std::sscanf(StringMember(osi, "v").c_str(), "%d.%d.%d", &f.os.major, &f.os.minor,
                    &f.os.build);
        std::sscanf(StringMember(osi, "sp").c_str(), "%d.%d", &f.os.spMajor, &f.os.spMinor);
    }
    const Json::Value& k = root["kelmaro"];
    if (k.isObject())
        f.customer = LogonCustomer{StringMember(k, "sn"), StringMember(k, "user"),
                                   StringMember(k, "token")};
    return f;
}

std::vector<std::uint8_t> LogonRequest::WriteBody(const std::vector<std::uint8_t>& block,
                                                  std::int64_t nowSeconds)
{
    std::vector<std::uint8_t> out;
    // Three 4-byte words surround the block: a 100-byte block makes a 112-byte body.
    out.reserve(block.size() + 12);
    PutLogonLe32(out, 1);
    PutLogonLe32(out, static_cast<std::uint32_t>(block.size()));
    out.insert(out.end(), block.begin(), block.end());
    PutLogonLe32(out, static_cast<std::uint32_t>(nowSeconds));
    return out;
}

std::optional<LogonBody> LogonRequest::ReadBody(const void* data, std::size_t length)
{
    auto* p = static_cast<const std::uint8_t*>(data);
    // Also keeps length - 12 below from wrapping around.
    if (length < 12)
        return std::nullopt;
    LogonBody body;
    body.version = static_cast<std::int32_t>(LogonLe32(p));
    const auto n = static_cast<std::int32_t>(LogonLe32(p + 4));
    // The 12 reserves room for the time word after the block. In a 20-byte body n may be at most
    // 8, which puts the time at bytes 16 to 19. Bytes beyond it are ignored.
    if (n < 0 || static_cast<std::size_t>(n) > length - 12)
        return std::nullopt;
    body.block.assign(p + 8, p + 8 + n);
    body.time = LogonLe32(p + 8 + n);
    return body;
}

LogonOsInfo LogonRequest::CurrentOsInfo()
{
    LogonOsInfo os;
    utsname u{};
    if (uname(&u) == 0) {
        int v[3];
        ParseRelease(u.release, v);
        os.major = v[0];
        os.minor = v[1];
        os.build = v[2];
    }
    std::string name;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system states no size, hence the fallback.
    std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    // A user without an entry still returns 0 but leaves found null. pw_name points into buf, so
    // the name is copied while buf lives.
    if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && pw.pw_name)
        name = pw.pw_name;
    else if (const char* env = std::getenv("USER"))
        name = env;
    // Login names are UTF-8 here and program text is GBK; a name GBK cannot hold stays as is.
    os.user = CutGbk(qvtext::Utf8ToGbk(name).value_or(name), kMaxUserBytes);
    return os;
}

} // namespace qvwire
