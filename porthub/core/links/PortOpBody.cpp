#include "porthub/core/links/PortOpBody.h"

#include "common/wire/BinArchive.h"

namespace qvporthub {

int PortOpBody::KindOf(std::int32_t subCommand)
{
    if (subCommand < 0 || subCommand >= 80)
        return -1;
    return subCommand % 10 < 4 ? subCommand / 10 : -1;
}

std::int32_t PortOpBody::BlockOf(int kind)
{
    return kind >= 0 && kind <= 7 ? kind * 10 : -1;
}

void PortOpBody::WriteHead(qvwire::CBinArchive& ar, const std::string& sn,
                           const qvsys::TGuid& guid, std::int32_t subCommand)
{
    ar.WriteString(sn);
    const auto bytes = guid.ToBytes();
    ar.WriteRaw(bytes.data(), static_cast<int>(bytes.size()));
    ar.WriteInt32(subCommand);
}

} // namespace qvporthub
