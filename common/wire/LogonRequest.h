#pragma once
// The logon request of the platform link: a JSON text of credentials and system facts,
// sealed in a SealedJsonBlock, carried in a small archive body. The console, the
// port-mapping program and the bridge differ only in the fields passed in.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvwire {

// "_osi": the system and the user running the program. Texts are GBK.
struct LogonOsInfo {
    int major = 0, minor = 0, build = 0; // "v" as "%d.%d.%d"
    int spMajor = 0, spMinor = 0;        // "sp" as "%d.%d"
    std::string user;                    // "u"
};

// "kelmaro": the customer logon of the port-mapping program's edition 2.
struct LogonCustomer {
    std::string sn, user, token;
};

struct LogonFields {
    int clientKind = 0;          // "ckind": see the LogonRequest constants
    std::string application;     // "uent"
    std::string account;         // "uname"
    std::string password;        // "upsw"
    std::uint32_t versionWord = 0; // "ver", formatted by LogonRequest::FormatVersion
    LogonOsInfo os;
    std::optional<LogonCustomer> customer;
};

// The body as read back: the sealed block and the time word.
struct LogonBody {
    std::int32_t version = 0;
    std::vector<std::uint8_t> block;
    std::uint32_t time = 0;
};

class LogonRequest {
public:
    static constexpr int kClientKindConsole = 3;
    static constexpr int kClientKindPortHub = 4;
    static constexpr int kClientKindFieldGate = 5;
    // Packed version word of every program: 1.0.0.1.
    static constexpr std::uint32_t kClientVersionWord = 0x00100001;

    // Bits 0-4, 5-9, 10-19 and 20-31 as "%d.%d.%d.%d".
    static std::string FormatVersion(std::uint32_t word);

    // The compact JSON (keys in ascending byte order, no blanks) and one line feed.
    static std::string BuildJson(const LogonFields& fields);
    // Reads a logon JSON back (the platform's side); nullopt when it is not an object.
    // versionWord stays 0: the text form of "ver" is in versionText.
    static std::optional<LogonFields> ParseJson(std::string_view json,
                                                std::string* versionText = nullptr);

    // int32 1, int32 block length, the block, int32 low 32 bits of now (seconds since 1970).
    static std::vector<std::uint8_t> WriteBody(const std::vector<std::uint8_t>& block,
                                               std::int64_t nowSeconds);
    // nullopt when the body is short or its block length is negative or runs past the end.
    static std::optional<LogonBody> ReadBody(const void* data, std::size_t length);

    // This machine's facts: the kernel release as the version, service pack 0.0, and the
    // login name of the effective user in GBK (at most 256 bytes).
    static LogonOsInfo CurrentOsInfo();
};

} // namespace qvwire
