// Arbitrary datagrams into CKcp::Input, then Recv and Update. Input layout: one settings byte,
// then records of [uint16 length (top bit: stamp our conversation into the first 4 bytes)][bytes],
// so that the fuzzer reaches past the conversation check.
#include "common/kcp/Kcp.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    constexpr std::uint32_t kConv = 0x51900001;
    if (size < 1)
        return 0;
    const std::uint8_t opts = data[0];
    qvwire::CKcp k(kConv, nullptr);
    k.SetMtu((opts & 1) ? 60 : 1350);
    k.SetWndSize(32, (opts & 2) ? 4 : 1024);
    k.SetNoDelay((opts >> 2) & 1, 10, (opts >> 3) & 3, (opts >> 5) & 1);
    const int mtu = k.Mtu();
    k.SetOutput([mtu](const char*, int len, qvwire::CKcp&, void*) {
        if (len <= 0 || len > mtu)
            std::abort();
        return 0;
    });

    std::uint32_t now = 0;
    static std::vector<char> buf(1 << 20);  // larger than any message; made once, not per input
    std::vector<char> dgram;
    std::size_t off = 1;
    while (off + 2 <= size) {
        const unsigned word = data[off] | (data[off + 1] << 8);
        off += 2;
        const std::size_t len = std::min<std::size_t>(word & 0x7FFF, size - off);
        dgram.assign(data + off, data + off + len);
        off += len;
        if ((word & 0x8000) && dgram.size() >= 4)
            std::memcpy(dgram.data(), &kConv, 4);  // little-endian host
        k.Input(dgram.data(), static_cast<long>(dgram.size()));
        while (k.PeekSize() >= 0) {
            if (k.Recv(buf.data(), static_cast<int>(buf.size())) < 0)
                break;
        }
        if (len & 1)
            k.Send(dgram.data(), static_cast<int>(dgram.size()));
        now += 7 + (word & 0x3F) * 13;
        k.Update(now);
        (void)k.Check(now);
    }
    return 0;
}
