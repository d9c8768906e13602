// The ELF version reader against arbitrary bytes: it must never read outside the image, and
// whatever it returns must be a well-formed version text.
#include "common/sys/ElfVersion.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::optional<std::string> version =
        qvsys::ElfVersionFromBytes(std::span<const std::uint8_t>(data, size));
    if (version && !qvsys::IsVersionText(*version))
        std::abort();
    return 0;
}
