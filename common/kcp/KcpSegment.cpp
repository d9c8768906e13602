#include "common/kcp/KcpSegment.h"

namespace qvwire {
namespace {

void Put16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void Put32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint16_t Get16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t Get32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

} // namespace

void EncodeKcpHeader(std::uint8_t* out, const TKcpSegment& seg, std::uint32_t len)
{
    Put32(out, seg.conv);
    out[4] = seg.cmd;
    out[5] = seg.frg;
    Put16(out + 6, seg.wnd);
    Put32(out + 8, seg.ts);
    Put32(out + 12, seg.sn);
    Put32(out + 16, seg.una);
    Put32(out + 20, len);
}

std::uint32_t DecodeKcpHeader(const std::uint8_t* in, TKcpSegment& seg)
{
    seg.conv = Get32(in);
    seg.cmd = in[4];
    seg.frg = in[5];
    seg.wnd = Get16(in + 6);
    seg.ts = Get32(in + 8);
    seg.sn = Get32(in + 12);
    seg.una = Get32(in + 16);
    return Get32(in + 20);
}

} // namespace qvwire
