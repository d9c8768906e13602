#pragma once
// What the tunnel benchmarks share: a TCP channel's port-data request as the tunnel carries it.
#include "common/sys/Guid.h"
#include "common/wire/BinArchive.h"
#include "porthub/core/links/PortOpBody.h"
#include "porthub/core/links/PortOpData.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qvbench {

// A port-data request of a TCP channel carrying n bytes raw, under the head's sn.
inline std::vector<std::uint8_t> PortDataRequest(const char* data, std::size_t n, const std::string& sn = "BENCH")
{
    qvwire::CBinArchive ar(static_cast<int>(n) + 256);
    qvporthub::PortOpBody::WriteHead(ar, sn, qvsys::TGuid{}, 13);
    // A threshold of n itself: nothing is longer, so the bytes go as they are.
    qvporthub::PortDataBody::Write(ar, data, static_cast<std::int32_t>(n), static_cast<std::int32_t>(n), {});
    return {ar.Buffer(), ar.Buffer() + ar.Length()};
}

} // namespace qvbench
