/*
 * Keeps one process-wide settings object and reads settings from an ini file. Reading installs
 * nothing: the result has to be passed to SetAccountSettings to take effect.
 */
#include "accounts/link/AccountSettings.h"

#include "common/text/ProfileFile.h"

namespace qvaccounts {

namespace {

// Read and set on the host's user-interface thread only.
TAccountSettings& Current()
{
    static TAccountSettings settings;
    return settings;
}

} // namespace

const TAccountSettings& AccountSettings()
{
    return Current();
}

void SetAccountSettings(const TAccountSettings& settings)
{
    Current() = settings;
}

TAccountSettings ReadAccountSettings(const std::filesystem::path& file)
{
    TAccountSettings settings;
    qvtext::CProfileFile ini(file);
    if (!ini.Load())
        return settings;
    std::string key = ini.GetString("Settings", "AccountCodecKey", settings.key);
    // A key of any other length is dropped and the default stays.
    if (key.size() == qvwire::kAccountPayloadKeyDefault.size())
        settings.key = std::move(key);
    return settings;
}

} // namespace qvaccounts
