// The ZZ call body reader against arbitrary bytes, plain and packed (first byte picks the
// flags): no crash, and a body it accepts must write back to a body that reads the same.
#include "common/sys/Guid.h"
#include "console/platform/ZZCallBody.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::uint32_t flags = data[0] & 0xF;
    TZZFnMsg msg;
    if (DecodeZZCallBody(flags, data + 1, size - 1, msg) != ZZDecodeResult::Ok)
        return 0;
    std::vector<std::uint8_t> body;
    if (!WriteZZCallBody(msg, qvsys::TGuid{}, body))
        std::abort();
    const std::uint32_t packedFlags = PackZZBody(body);
    TZZFnMsg back;
    if (DecodeZZCallBody(packedFlags, body.data(), body.size(), back) != ZZDecodeResult::Ok)
        std::abort();
    if (back.nSeq != msg.nSeq || back.strName != msg.strName || back.strInfo != msg.strInfo ||
        back.body != msg.body || back.nSection != msg.nSection || back.strKey2 != msg.strKey2)
        std::abort();
    return 0;
}
