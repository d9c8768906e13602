// What a raw ICMP socket hands the echo: any bytes at all. The reader must stay inside them,
// and a datagram it takes as ours must carry an answering address.
#include "common/sys/IcmpEcho.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The echo the seeds answer: identifier 0x4242, sequence 0x0102.
    qvsys::IcmpEchoReply reply;
    if (qvsys::CIcmpEcho::ReadRawAnswer(data, size, 0x4242, 0x0102, reply) && reply.address.empty())
        std::abort();
    (void)qvsys::CIcmpEcho::Checksum(data, size);
    return 0;
}
