#pragma once
// The bodies of the account server's commands, written and read. Every length taken from a
// reply is checked against the bytes present (and a fixed cap) before anything is read or
// allocated for it: a reply that does not hold what it claims is dropped whole.
//
// UM_CMD_ACCOUNT request:  int32 0 | int32 n | n bytes sealed JSON
// UM_CMD_ACCOUNT reply:    int32 result | string reason | int32 has payload
//                          [ int32 reserved | int32 n | n bytes sealed JSON ]
// UM_CMD_FETCH_ONLINE reply: int32 | int32 | string value
// UM_CMD_USER_ADMIN (both ways): int32 raw length | int32 packed length | packed bytes,
//                          the first 8 packed bytes raised by the addends when more than 8
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qvaccounts {

// Largest unpacked user-administration block accepted from a reply.
inline constexpr std::int32_t kMaxUserAdminRaw = 64 << 20;

// The JSON request object of UM_CMD_ACCOUNT: "uoflg" = sub-command, the other members as
// given (name, value), all strings; compact, keys in ascending order, a line feed at the end.
std::string AccountRequestJson(std::uint32_t subCommand,
                               const std::vector<std::pair<std::string, std::string>>& members);
// The request body with the JSON sealed under key; nullopt when it cannot be sealed.
std::optional<std::vector<std::uint8_t>> AccountRequestBody(const std::string& json,
                                                            const std::string& key);

struct TAccountReply {
    std::int32_t result = 0;
    std::string reason;
    bool hasPayload = false;
    std::vector<std::uint8_t> sealed; // with the payload: its n bytes
};
// False when the body is cut or n is negative or runs past the body.
bool ParseAccountReply(const std::uint8_t* body, int length, TAccountReply& out);

// False when the body is cut.
bool ParseFetchOnlineReply(const std::uint8_t* body, int length, std::string& value);

using TAddends = std::array<std::uint8_t, 8>;
// The body for an unpacked block; nullopt when zlib fails.
std::optional<std::vector<std::uint8_t>> PackUserAdmin(const std::string& block, const TAddends& addends);
// The unpacked block; nullopt for a body under 8 bytes, a raw length outside 0..64 MiB,
// a packed length outside the bytes present, or a stream that does not inflate.
std::optional<std::string> UnpackUserAdmin(const std::uint8_t* body, int length, const TAddends& addends);

} // namespace qvaccounts
