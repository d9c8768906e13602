/*
 * Builds and parses the bodies exchanged with the account server. A request's JSON line is sealed
 * and placed behind two int32 values; a reply's payload is handed out still sealed, for the caller
 * to open. User-administration blocks are deflated and byte-shifted on the way out and restored in
 * reverse order on the way in, which needs the same addends at both ends. The functions share no
 * state.
 */
#include "accounts/link/AccountProtocol.h"

#include "common/wire/BinArchive.h"
#include "common/wire/JsonText.h"
#include "common/wire/SealedJsonBlock.h"
#include "common/wire/ZStream.h"

#include <json/value.h>
#include <zlib.h>

#include <climits>

namespace qvaccounts {

using qvwire::CBinArchive;

std::string AccountRequestJson(std::uint32_t subCommand,
                               const std::vector<std::pair<std::string, std::string>>& members)
{
    Json::Value root(Json::objectValue);
    root["uoflg"] = static_cast<Json::Int>(subCommand);
    // A name given twice keeps its last value, and a member named uoflg would replace the
    // sub-command set above.
    for (const auto& [name, value] : members)
        root[name] = Json::Value(value);
    return qvwire::CompactJsonLine(root);
}

std::optional<std::vector<std::uint8_t>> AccountRequestBody(const std::string& json, const std::string& key)
{
    const auto sealed = qvwire::EncodeAccountPayload(json, key);
    if (!sealed)
        return std::nullopt;
    CBinArchive ar(static_cast<int>(sealed->size()) + 8);
    ar.WriteInt32(0);
    ar.WriteInt32(static_cast<std::int32_t>(sealed->size()));
    ar.WriteRaw(sealed->data(), static_cast<int>(sealed->size()));
    if (ar.HasOverflow())
        return std::nullopt;
    return std::vector<std::uint8_t>(ar.Buffer(), ar.Buffer() + ar.Length());
}

bool ParseAccountReply(const std::uint8_t* body, int length, TAccountReply& out)
{
    CBinArchive ar(CBinArchive::kLoad, body, length > 0 ? length : 0);
    TAccountReply r;
    std::int32_t has = 0;
    ar.ReadInt32(r.result);
    ar.ReadString(r.reason);
    ar.ReadInt32(has);
    if (ar.HasReadFailure())
        return false;
    r.hasPayload = has != 0;
    if (r.hasPayload) {
        std::int32_t reserved = 0;
        std::int32_t n = 0;
        ar.ReadInt32(reserved);
        ar.ReadInt32(n);
        // n is measured against what is left after both int32 values, so the copy below ends
        // inside body; n = 0 passes and gives a payload without bytes.
        if (ar.HasReadFailure() || n < 0 || n > ar.Remaining())
            return false;
        r.sealed.assign(body + ar.Position(), body + ar.Position() + n);
    }
    // out is assigned only here, so a false return leaves the caller's object as it was.
    out = std::move(r);
    return true;
}

bool ParseFetchOnlineReply(const std::uint8_t* body, int length, std::string& value)
{
    CBinArchive ar(CBinArchive::kLoad, body, length > 0 ? length : 0);
    std::int32_t a = 0;
    std::int32_t b = 0;
    std::string text;
    ar.ReadInt32(a);
    ar.ReadInt32(b);
    ar.ReadString(text);
    if (ar.HasReadFailure())
        return false;
    value = std::move(text);
    return true;
}

std::optional<std::vector<std::uint8_t>> PackUserAdmin(const std::string& block, const TAddends& addends)
{
    // Keeps the 32 added below within int range and lets the size fit the int32 raw length.
    if (block.size() > static_cast<std::size_t>(INT_MAX) - 32)
        return std::nullopt;
    std::string packed;
    if (!qvwire::ZDeflate(block.data(), block.size(), block.size() + 32, packed))
        return std::nullopt;
    // The sum wraps within a byte: 0xF0 raised by 0x20 is stored as 0x10, and UnpackUserAdmin's
    // subtraction brings back 0xF0. The size test has to match in both functions, or short streams
    // would be shifted on one side only.
    if (packed.size() > 8)
        for (std::size_t i = 0; i < 8; ++i)
            packed[i] = static_cast<char>(static_cast<std::uint8_t>(packed[i]) + addends[i]);
    CBinArchive ar(static_cast<int>(packed.size()) + 8);
    ar.WriteInt32(static_cast<std::int32_t>(block.size()));
    ar.WriteInt32(static_cast<std::int32_t>(packed.size()));
    ar.WriteRaw(packed.data(), static_cast<int>(packed.size()));
    if (ar.HasOverflow())
        return std::nullopt;
    return std::vector<std::uint8_t>(ar.Buffer(), ar.Buffer() + ar.Length());
}

std::optional<std::string> UnpackUserAdmin(const std::uint8_t* body, int length, const TAddends& addends)
{
    if (body == nullptr || length < 8)
        return std::nullopt;
    CBinArchive ar(CBinArchive::kLoad, body, length);
    std::int32_t raw = 0;
    std::int32_t packedLength = 0;
    ar.ReadInt32(raw);
    ar.ReadInt32(packedLength);
    if (raw < 0 || raw > kMaxUserAdminRaw || packedLength < 0 || packedLength > ar.Remaining())
        return std::nullopt;
    // A copy, because the shift is undone in place and body is const; 8 is the width of the two
    // lengths already read.
    std::string packed(reinterpret_cast<const char*>(body + 8), static_cast<std::size_t>(packedLength));
    if (packed.size() > 8)
        for (std::size_t i = 0; i < 8; ++i)
            packed[i] = static_cast<char>(static_cast<std::uint8_t>(packed[i]) - addends[i]);
    std::string block;
    if (qvwire::ZInflate(packed.data(), packed.size(), static_cast<std::size_t>(raw) + 32, block) != Z_OK)
        return std::nullopt;
    return block;
}

} // namespace qvaccounts
