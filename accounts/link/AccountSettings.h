#pragma once
// The library's settings shared with the account server: the payload key and the eight
// addends of user-administration bodies. One value per process, the defaults until set.
//
// The key is read from QVAccounts.ini beside the library ([Settings] AccountCodecKey, 16
// characters); the addends are a constant of the protocol and have no setting.
#include "common/wire/SealedJsonBlock.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

namespace qvaccounts {

inline constexpr const char* kAccountSettingsFile = "QVAccounts.ini";

struct TAccountSettings {
    std::string key{qvwire::kAccountPayloadKeyDefault};
    std::array<std::uint8_t, 8> addends = qvwire::kUserAdminAddendsDefault;
};

const TAccountSettings& AccountSettings();
void SetAccountSettings(const TAccountSettings& settings);

// The settings a file gives: the default key when the file is missing or its key is not
// exactly 16 characters (AES-128 takes no other length).
TAccountSettings ReadAccountSettings(const std::filesystem::path& file);

} // namespace qvaccounts
