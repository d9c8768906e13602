#include "common/sys/HandedSecret.h"

#include <cstdlib>
#include <cstring>

namespace qvsys {

std::string HandedSecretEntry(const char* name, const std::string& value)
{
    return std::string(name) + "=" + value;
}

std::optional<std::string> TakeHandedSecret(const char* name)
{
    char* value = std::getenv(name);
    if (!value)
        return std::nullopt;
    std::string secret(value);
    // /proc/<pid>/environ shows the block the process started with, whatever unsetenv does
    // to the list: the bytes themselves are wiped.
    explicit_bzero(value, secret.size());
    ::unsetenv(name);
    return secret;
}

} // namespace qvsys
