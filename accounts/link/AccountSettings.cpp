#include "accounts/link/AccountSettings.h"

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

} // namespace qvaccounts
