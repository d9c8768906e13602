/*
 * Replaces or empties what a message holds, asking for the body's memory back too.
 */
#include "console/platform/ZZFnMsg.h"

// bytes must not point into body, which is emptied first.
void TZZFnMsg::SetBlob(const void* bytes, std::int32_t length)
{
    body.clear();
    if (bytes && length > 0) {
        const auto* p = static_cast<const std::uint8_t*>(bytes);
        body.assign(p, p + length);
    }
    body.shrink_to_fit();
}

// Numbers keep their values.
void TZZFnMsg::Clear()
{
    body.clear();
    body.shrink_to_fit();
    strReserved.clear();
    strName.clear();
    strKey.clear();
    strKey2.clear();
    strInfo.clear();
}
