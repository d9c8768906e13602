// Opens arbitrary bytes as a sealed block under the default platform key, strictly and with
// the account library's rules; a block that opens must seal back to one that opens the same.
// The same bytes are also read as a logon request body and its JSON.
#include "common/wire/LogonRequest.h"
#include "common/wire/SealedJsonBlock.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view key = qvwire::kPlatformLogonKeyDefault;
    std::string json;
    const int strict = qvwire::SealedJsonBlock::Open(data, size, key, json);
    if (strict == qvwire::kSealOk) {
        const auto again = qvwire::SealedJsonBlock::Seal(json, key);
        std::string back;
        if (!again || *again != std::vector<std::uint8_t>(data, data + size) ||
            qvwire::SealedJsonBlock::Open(again->data(), again->size(), key, back) != 0 ||
            back != json)
            std::abort();
    } else if (strict != qvwire::kSealBadLength && strict != qvwire::kSealBadCrc) {
        std::abort();
    }
    std::string account;
    const int loose = qvwire::DecodeAccountPayload(data, size, key, account);
    if (loose != 0 && loose != -92 && loose != -93)
        std::abort();

    if (const auto body = qvwire::LogonRequest::ReadBody(data, size))
        qvwire::SealedJsonBlock::Open(body->block.data(), body->block.size(), key, json);
    qvwire::LogonRequest::ParseJson(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
