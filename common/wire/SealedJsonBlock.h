#pragma once
// The sealed block that carries a JSON text to a peer sharing a 16-character key.
//
// Plain text before encryption (L = JSON byte count, P = 1..16):
//
//   0       4        4+L      6+L         6+L+P
//   +-------+--------+--------+-----------+
//   | L u32 |  JSON  | CRC-16 | P x byte P|   then AES-128 ECB over all of it
//   |  LE   |        | 4B 37  |           |
//   +-------+--------+--------+-----------+
//
// The CRC-16/MODBUS covers the length word and the JSON and is stored high byte first.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvwire {

// Default values of the key settings; each program's setting falls back to these and must
// equal the peer's value.
inline constexpr std::string_view kPlatformLogonKeyDefault = "kolvarine.04.blk";
inline constexpr std::string_view kAccountPayloadKeyDefault = "kv4417286.pqr.93";
// Beside the account key, the account library and server share the eight addends that
// scramble the first packed bytes of a user-administration body.
inline constexpr std::array<std::uint8_t, 8> kUserAdminAddendsDefault{0x5A, 0x13, 0xC7, 0x2E,
                                                                     0x91, 0x64, 0xB8, 0x3D};

// Results of opening a block.
inline constexpr int kSealOk = 0;
inline constexpr int kSealBadLength = -92; // not whole blocks, wrong key size, length or padding
inline constexpr int kSealBadCrc = -93;

class SealedJsonBlock {
public:
    struct OpenRules {
        std::size_t minJsonLength = 0;
        bool checkPadding = true; // pad bytes must all equal their count and end the block
    };

    // The plain layout above, before encryption; empty when the text is over 2 GiB.
    static std::vector<std::uint8_t> Layout(std::string_view json);
    // The sealed block; nullopt when the key is not 16 bytes or the text is over 2 GiB
    // (the sealed length travels as an int32).
    static std::optional<std::vector<std::uint8_t>> Seal(std::string_view json,
                                                         std::string_view key);
    // kSealOk with the JSON bytes in json, or kSealBadLength / kSealBadCrc with json emptied.
    static int Open(const void* data, std::size_t length, std::string_view key, std::string& json,
                    const OpenRules& rules);
    static int Open(const void* data, std::size_t length, std::string_view key, std::string& json)
    {
        return Open(data, length, key, json, OpenRules{});
    }
};

// The account library's payload codec: a sealed block under the account payload key.
std::optional<std::vector<std::uint8_t>> EncodeAccountPayload(std::string_view json,
                                                              std::string_view key);
// 0 and the JSON text; -92 when the text length is under 11 or runs past the block;
// -93 when the CRC differs. The padding is not examined, as the account server expects.
int DecodeAccountPayload(const void* data, std::size_t length, std::string_view key,
                         std::string& json);

} // namespace qvwire
