#pragma once
// The per-link parameters of the one RPFrame reader: one ready configuration per link of
// the system. Whether a reader posts a window notice is decided by its owner at
// construction (CRPFrameAssembler takes the notice beside the configuration).
#include "common/wire/RPFrame.h"

#include <cstdint>

namespace qvwire {

enum class RPLengthRule {
    Low30Bits,   // bits 0-29 are the length; bits 30-31 are kept in the frame's length word
    WholeSigned, // the whole word as int32: below 0 (a flag bit 31) or above the limit refused
};

struct RPReaderConfig {
    RPMarkers markers = RP_MARKERS_V1;
    RPLengthRule lengthRule = RPLengthRule::Low30Bits;
    // Largest length accepted (12 + payload), inclusive; a frame is that plus 16 bytes.
    std::uint32_t maxLength = 0x3000000;
    bool checkCrc = true;
    // Unit of buffer growth; raised to kRPMinGrowthBlock when smaller.
    std::uint32_t growthBlock = 0x10000;
    // After each frame, cut the buffer back when two or more growth blocks are free.
    bool shrinkAfterFrame = false;
    // Report parse events to the owner's IQVSocket::OnParseResult.
    bool parseEvents = true;
};

inline constexpr std::uint32_t kRPMinGrowthBlock = 4096;
// No reader may accept a length whose frame size would not fit the 30 bits of the word.
inline constexpr std::uint32_t kRPMaxReaderLength = kRPLengthMask - 16;

// Console platform link: V1, low 30 bits, 0x3000000, 512 KiB blocks, buffer kept.
RPReaderConfig ConsolePlatformReader();
// Console ZZ administration link: V1, whole signed word, 0x1000000, 4 KiB blocks,
// shrunk after each frame, no parse events.
RPReaderConfig ConsoleZZReader();
// Port-mapping program: platform link (V1 or V2), RT link and tunnel (RT): low 30 bits,
// 0x3000000, 64 KiB blocks, buffer kept.
RPReaderConfig PortHubReader(const RPMarkers& markers);
// Device bridge's platform logon (V1 or V2): low 30 bits, 0x2000000, 64 KiB blocks.
RPReaderConfig BridgeReader(const RPMarkers& markers);
// Account library's server link: V1, whole signed word, 0x1000000, 64 KiB blocks, shrunk.
RPReaderConfig AccountReader();
// Updater's application-store link: RT, whole signed word, 0x800000, 64 KiB blocks,
// shrunk, no parse events.
RPReaderConfig UpdaterStoreReader();

} // namespace qvwire
