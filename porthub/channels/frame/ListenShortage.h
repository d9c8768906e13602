#pragma once
// The lines a channel's local listener logs while the system is out of descriptors or memory
// (qvsys::CAcceptShortage): one when its accepts start failing, one when it accepts again.
#include <cstdint>
#include <string>

namespace qvporthub {

// code: the failed accept's Winsock code.
std::string AcceptPausedLine(int code);
std::string AcceptResumedLine(std::uint64_t failures);

} // namespace qvporthub
