// The account library's reply readers against arbitrary bytes (the first byte picks the
// reader): no crash and no allocation beyond the bytes given; a user-administration body
// that unpacks must pack and unpack back to the same block.
#include "accounts/link/AccountProtocol.h"
#include "accounts/link/UserAdminBlock.h"
#include "common/wire/SealedJsonBlock.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0 || size > (1u << 20))
        return 0;
    const std::uint8_t* body = data + 1;
    const int n = static_cast<int>(size - 1);
    const auto& addends = qvwire::kUserAdminAddendsDefault;
    switch (data[0] % 3) {
    case 0: {
        qvaccounts::TAccountReply reply;
        if (qvaccounts::ParseAccountReply(body, n, reply) && reply.sealed.size() > static_cast<std::size_t>(n))
            std::abort();
        break;
    }
    case 1: {
        std::string value;
        qvaccounts::ParseFetchOnlineReply(body, n, value);
        break;
    }
    default: {
        const auto block = qvaccounts::UnpackUserAdmin(body, n, addends);
        if (!block)
            return 0;
        qvaccounts::ParseUserListBlock(*block);
        qvaccounts::ParseModifyBlock(*block);
        const auto packed = qvaccounts::PackUserAdmin(*block, addends);
        if (!packed)
            std::abort();
        const auto back = qvaccounts::UnpackUserAdmin(packed->data(), static_cast<int>(packed->size()), addends);
        if (!back || *back != *block)
            std::abort();
        break;
    }
    }
    return 0;
}
