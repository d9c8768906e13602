#pragma once
// The detail text of one exception capture: the tag, its value and the channel packets the
// gateway stored with it. The capture data is
//   string tag, double value, uint32 count word (low 31 bits: packets; top bit: 8-byte
//   packet times), then the packets in their archive form.
#include <string>

namespace qvwire {
class CCorvletECatch;
}

namespace qvconsole {

// "解析错误" for a capture without data. The count comes from the gateway: reading stops at
// the first packet the data does not hold whole.
std::string FormatECatchDetail(const qvwire::CCorvletECatch& record);

} // namespace qvconsole
