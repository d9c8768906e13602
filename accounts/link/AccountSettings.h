#pragma once
// The library's settings shared with the account server: the payload key and the eight
// addends of user-administration bodies. One value per process, the defaults until set.
#include "common/wire/SealedJsonBlock.h"

#include <array>
#include <cstdint>
#include <string>

namespace qvaccounts {

struct TAccountSettings {
    std::string key{qvwire::kAccountPayloadKeyDefault};
    std::array<std::uint8_t, 8> addends = qvwire::kUserAdminAddendsDefault;
};

const TAccountSettings& AccountSettings();
void SetAccountSettings(const TAccountSettings& settings);

} // namespace qvaccounts
