/*
 * Supplies the reader settings for each link. Every configuration goes through Make, which sets
 * all the fields, so the defaults declared in RPReaderConfig have no effect here and a new field
 * must be added to Make as well.
 */
#include "common/wire/RPReaderConfig.h"

namespace qvwire {

namespace {

RPReaderConfig Make(const RPMarkers& markers, RPLengthRule rule, std::uint32_t maxLength,
                    std::uint32_t block, bool shrink, bool events)
{
    RPReaderConfig c;
    c.markers = markers;
    c.lengthRule = rule;
    c.maxLength = maxLength;
    c.checkCrc = true; // every reader of the system checks the CRC
    c.growthBlock = block;
    c.shrinkAfterFrame = shrink;
    c.parseEvents = events;
    return c;
}

} // namespace

RPReaderConfig ConsolePlatformReader()
{
    return Make(RP_MARKERS_V1, RPLengthRule::Low30Bits, 0x3000000, 0x80000, false, true);
}

RPReaderConfig ConsoleZZReader()
{
    // 4096 equals kRPMinGrowthBlock, so the assembler uses it as it is; with shrinking on, the
    // buffer is cut back once 8192 bytes are free.
    return Make(RP_MARKERS_V1, RPLengthRule::WholeSigned, 0x1000000, 4096, true, false);
}

RPReaderConfig PortHubReader(const RPMarkers& markers)
{
    return Make(markers, RPLengthRule::Low30Bits, 0x3000000, 0x10000, false, true);
}

RPReaderConfig BridgeReader(const RPMarkers& markers)
{
    return Make(markers, RPLengthRule::Low30Bits, 0x2000000, 0x10000, false, true);
}

RPReaderConfig AccountReader()
{
    // Under WholeSigned a word with bit 30 or 31 set is refused, not masked.
    return Make(RP_MARKERS_V1, RPLengthRule::WholeSigned, 0x1000000, 0x10000, true, true);
}

RPReaderConfig UpdaterStoreReader()
{
    return Make(RP_MARKERS_RT, RPLengthRule::WholeSigned, 0x800000, 0x10000, true, false);
}

} // namespace qvwire
