// Byte-exact datagrams: what an endpoint sends, built by hand from the header layout, and what
// it refuses to take.
#include "common/kcp/Kcp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using qvwire::CKcp;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends the low n bytes of v, least significant first: Le(b, 0x0A09, 2) pushes 09, then 0A. n
// must not exceed 8, as a shift by 64 bits or more is undefined.
void Le(Bytes& b, std::uint64_t v, int n)
{
    for (int i = 0; i < n; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// One segment: conv, cmd, frg, wnd, ts, sn, una, len, then the data.
Bytes Seg(std::uint32_t conv, std::uint8_t cmd, std::uint8_t frg, std::uint16_t wnd, std::uint32_t ts,
          std::uint32_t sn, std::uint32_t una, const std::string& data = {})
{
    Bytes b;
    Le(b, conv, 4);
    Le(b, cmd, 1);
    Le(b, frg, 1);
    Le(b, wnd, 2);
    Le(b, ts, 4);
    Le(b, sn, 4);
    Le(b, una, 4);
    // The length always matches the data, so a test that needs a false one patches bytes 20 to 23
    // of the result. The fields before it take 4+1+1+2+4+4+4 = 20 bytes, which makes the header
    // 24.
    Le(b, data.size(), 4);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

constexpr std::uint32_t kWireConv = 0x51900001;

// Keeps a copy of each datagram an endpoint puts out, one entry per output call, so tests can
// check both the bytes and how segments were grouped. The callback holds this object's address: it
// must stay in place for as long as the endpoint can send.
struct Captured {
    std::vector<Bytes> datagrams;
    void Attach(CKcp& k)
    {
        k.SetOutput([this](const char* buf, int len, CKcp&, void*) {
            datagrams.emplace_back(buf, buf + len);
            return 0;
        });
    }
};

// Hands the bytes over as one datagram and returns Input's own code, 0 when it was taken.
int Feed(CKcp& k, const Bytes& b)
{
    return k.Input(reinterpret_cast<const char*>(b.data()), static_cast<long>(b.size()));
}

// The 24 expected bytes all differ, so a swapped field or a reversed byte order cannot go
// unnoticed.
TEST(KcpWire, HeaderLayoutIsLittleEndian)
{
    qvwire::TKcpSegment seg;
    seg.conv = 0x04030201;
    seg.cmd = 0x51;
    seg.frg = 0x07;
    seg.wnd = 0x0A09;
    seg.ts = 0x0E0D0C0B;
    seg.sn = 0x1211100F;
    seg.una = 0x16151413;
    std::uint8_t out[24];
    // The data length is not taken from the segment: it is a separate argument here and the return
    // value of the decoder below.
    qvwire::EncodeKcpHeader(out, seg, 0x1A191817);
    const Bytes expect = {0x01, 0x02, 0x03, 0x04, 0x51, 0x07, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E,
                          0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A};
    EXPECT_EQ(Bytes(out, out + 24), expect);

    qvwire::TKcpSegment back;
    EXPECT_EQ(qvwire::DecodeKcpHeader(out, back), 0x1A191817u);
    EXPECT_EQ(back.conv, seg.conv);
    EXPECT_EQ(back.wnd, seg.wnd);
    EXPECT_EQ(back.una, seg.una);
}

TEST(KcpWire, SmallMessagesShareOneDatagramAndAreAcknowledged)
{
    CKcp a(kWireConv, nullptr), b(kWireConv, nullptr);
    Captured outA, outB;
    outA.Attach(a);
    outB.Attach(b);

    ASSERT_EQ(a.Send("hello", 5), 0);
    ASSERT_EQ(a.Send("kcp", 3), 0);
    a.Update(1000);
    ASSERT_EQ(outA.datagrams.size(), 1u);
    // cwnd starts at one segment, so only sn 0 goes in the first flush.
    EXPECT_EQ(outA.datagrams[0], Seg(kWireConv, 81, 0, 128, 1000, 0, 0, "hello"));

    ASSERT_EQ(Feed(b, outA.datagrams[0]), 0);
    // Input only noted the ack; this update sends it. The ack still carries ts 1000, the sender's
    // stamp, not b's clock of 1010.
    b.Update(1010);
    ASSERT_EQ(outB.datagrams.size(), 1u);
    // The ack echoes sn and ts; wnd counts the message now waiting in b's queue.
    EXPECT_EQ(outB.datagrams[0], Seg(kWireConv, 82, 0, 127, 1000, 0, 1));

    // The ack frees the window, so sn 1 leaves at once, stamped with the last Update's clock.
    ASSERT_EQ(Feed(a, outB.datagrams[0]), 0);
    // Sent but unacknowledged segments count too: sn 0 is gone, while sn 1 has left and still
    // waits for its ack.
    EXPECT_EQ(a.WaitSnd(), 1);
    ASSERT_EQ(outA.datagrams.size(), 2u);
    EXPECT_EQ(outA.datagrams[1], Seg(kWireConv, 81, 0, 128, 1000, 1, 0, "kcp"));

    char buf[16];
    // Only the first datagram was fed to b, so "hello" is the one message there.
    EXPECT_EQ(b.PeekSize(), 5);
    EXPECT_EQ(b.Recv(buf, sizeof buf), 5);
    EXPECT_EQ(std::string(buf, 5), "hello");
}

TEST(KcpWire, FragmentsCountDownAndFillTheMtu)
{
    CKcp a(kWireConv, nullptr);
    Captured out;
    out.Attach(a);
    // 50 less the 24-byte header leaves 26, so 60 bytes split into 26 + 26 + 8. frg tells how many
    // fragments still follow: 2, 1, 0.
    ASSERT_EQ(a.SetMtu(50), 0);  // 26 data bytes a segment
    a.SetNoDelay(0, 10, 0, 1);   // no congestion window: all three go at once
    const std::string msg(60, 'x');
    ASSERT_EQ(a.Send(msg.data(), 60), 0);
    a.Update(0);
    ASSERT_EQ(out.datagrams.size(), 3u);
    EXPECT_EQ(out.datagrams[0], Seg(kWireConv, 81, 2, 128, 0, 0, 0, std::string(26, 'x')));
    EXPECT_EQ(out.datagrams[1], Seg(kWireConv, 81, 1, 128, 0, 1, 0, std::string(26, 'x')));
    EXPECT_EQ(out.datagrams[2], Seg(kWireConv, 81, 0, 128, 0, 2, 0, std::string(8, 'x')));

    // The receiver sees no message until the last fragment is in.
    CKcp b(kWireConv, nullptr);
    b.Update(0);
    ASSERT_EQ(Feed(b, out.datagrams[0]), 0);
    // sn 2 arrives ahead of sn 1, so the last fragment alone must not complete the message.
    ASSERT_EQ(Feed(b, out.datagrams[2]), 0);
    EXPECT_EQ(b.PeekSize(), -1);
    char buf[64];
    EXPECT_EQ(b.Recv(buf, sizeof buf), qvwire::KCP_RECV_INCOMPLETE);
    ASSERT_EQ(Feed(b, out.datagrams[1]), 0);
    // A buffer one byte too small must leave the message queued, or the next call could not return
    // all 60 bytes.
    EXPECT_EQ(b.Recv(buf, 59), qvwire::KCP_RECV_BUFFER_SMALL);
    EXPECT_EQ(b.Recv(buf, sizeof buf), 60);
    EXPECT_EQ(std::string(buf, 60), msg);
    EXPECT_EQ(b.Recv(buf, sizeof buf), qvwire::KCP_RECV_EMPTY);
}

TEST(KcpWire, AcksSplitAtTheMtu)
{
    CKcp b(kWireConv, nullptr);
    Captured out;
    out.Attach(b);
    b.SetMtu(50);  // room for two 24-byte acks a datagram
    b.Update(0);
    // Three 25-byte segments make a datagram of 75 bytes, above b's own MTU of 50: the setting
    // limits what b sends, not what it takes.
    ASSERT_EQ(Feed(b, Cat({Seg(kWireConv, 81, 0, 32, 5, 0, 0, "a"), Seg(kWireConv, 81, 0, 32, 5, 1, 0, "b"),
                           Seg(kWireConv, 81, 0, 32, 5, 2, 0, "c")})),
              0);
    b.Flush();
    ASSERT_EQ(out.datagrams.size(), 2u);
    // The acks are written at the flush, after all three segments were taken, so each shows the
    // final state: window 128 - 3 = 125 and una 3. A third ack would need 72 bytes and goes into a
    // second datagram.
    EXPECT_EQ(out.datagrams[0], Cat({Seg(kWireConv, 82, 0, 125, 5, 0, 3), Seg(kWireConv, 82, 0, 125, 5, 1, 3)}));
    EXPECT_EQ(out.datagrams[1], Seg(kWireConv, 82, 0, 125, 5, 2, 3));
}

TEST(KcpWire, WindowAskIsAnsweredWithATell)
{
    CKcp b(kWireConv, nullptr);
    Captured out;
    out.Attach(b);
    b.Update(40);
    ASSERT_EQ(Feed(b, Seg(kWireConv, 83, 0, 0, 0, 0, 0)), 0);
    b.Flush();
    ASSERT_EQ(out.datagrams.size(), 1u);
    // The tell leaves ts and sn at 0, although b's clock stands at 40.
    EXPECT_EQ(out.datagrams[0], Seg(kWireConv, 84, 0, 128, 0, 0, 0));
}

TEST(KcpWire, RefusedDatagramsChangeNothing)
{
    const Bytes good = Seg(kWireConv, 81, 0, 32, 0, 0, 0, "ok");
    Bytes longLen = Seg(kWireConv, 81, 0, 32, 0, 1, 0, "xy");
    longLen[20] = 3;  // claims 3 data bytes, carries 2
    Bytes hugeLen = Seg(kWireConv, 81, 0, 32, 0, 1, 0, "xy");
    // Sets the top byte, making len 0xFF000002. Read as a signed 32-bit number that is negative,
    // so a bounds check in signed arithmetic would let it pass.
    hugeLen[23] = 0xFF;

    struct Case {
        const char* name;
        Bytes datagram;
        int result;
    } cases[] = {
        {"empty", {}, qvwire::KCP_INPUT_SHORT_OR_CONV},
        {"probe bytes", {0xAA, 0xBB, 0xCC, 0xDD}, qvwire::KCP_INPUT_SHORT_OR_CONV},
        {"23 bytes", Bytes(good.begin(), good.begin() + 23), qvwire::KCP_INPUT_SHORT_OR_CONV},
        {"other conversation", Seg(kWireConv + 1, 81, 0, 32, 0, 0, 0, "ok"), qvwire::KCP_INPUT_SHORT_OR_CONV},
        {"good then other conversation", Cat({good, Seg(7, 82, 0, 32, 0, 0, 0)}), qvwire::KCP_INPUT_SHORT_OR_CONV},
        {"len past the end", Cat({good, longLen}), qvwire::KCP_INPUT_TRUNCATED},
        {"len near 4 GiB", Cat({good, hugeLen}), qvwire::KCP_INPUT_TRUNCATED},
        {"trailing partial header", Cat({good, Bytes(10, 0)}), qvwire::KCP_INPUT_TRUNCATED},
        {"command 80", Cat({good, Seg(kWireConv, 80, 0, 32, 0, 1, 0)}), qvwire::KCP_INPUT_BAD_CMD},
        {"command 85", Seg(kWireConv, 85, 0, 32, 0, 0, 0), qvwire::KCP_INPUT_BAD_CMD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh endpoint for each case, so nothing taken in one can hide or cause a failure in
        // the next.
        CKcp b(kWireConv, nullptr);
        Captured out;
        out.Attach(b);
        b.Update(0);
        // data() of an empty vector may be null. The literal keeps this case about zero length;
        // null has its own check after the loop.
        const char* data = c.datagram.empty() ? "" : reinterpret_cast<const char*>(c.datagram.data());
        EXPECT_EQ(b.Input(data, static_cast<long>(c.datagram.size())), c.result);
        // Not even the good leading segment was taken, acknowledged or counted.
        EXPECT_EQ(b.PeekSize(), -1);
        // Had the good segment been taken, its ack would leave here.
        b.Flush();
        EXPECT_TRUE(out.datagrams.empty());
        // The good segment advertises a window of 32, so an unchanged default shows that its
        // header was not applied either.
        EXPECT_EQ(b.RemoteWnd(), CKcp::DEFAULT_RCV_WND);
    }
    CKcp b(kWireConv, nullptr);
    EXPECT_EQ(b.Input(nullptr, 100), qvwire::KCP_INPUT_SHORT_OR_CONV);
}

TEST(KcpWire, SendRefusesEmptyAndOversizeMessages)
{
    CKcp a(kWireConv, nullptr);
    EXPECT_EQ(a.Send("x", 0), qvwire::KCP_SEND_BAD_LENGTH);
    EXPECT_EQ(a.Send("x", -5), qvwire::KCP_SEND_BAD_LENGTH);
    EXPECT_EQ(a.Send(nullptr, 5), qvwire::KCP_SEND_BAD_LENGTH);

    // 128 fragments of 1376 bytes with the default window and MTU.
    EXPECT_EQ(a.MaxMessageSize(), 128 * 1376);
    std::string big(static_cast<std::size_t>(a.MaxMessageSize()) + 1, 'b');
    EXPECT_EQ(a.Send(big.data(), static_cast<int>(big.size())), qvwire::KCP_SEND_TOO_LARGE);
    // A refused message leaves no fragments behind; the same buffer less one byte then fits
    // exactly.
    EXPECT_EQ(a.WaitSnd(), 0);
    EXPECT_EQ(a.Send(big.data(), a.MaxMessageSize()), 0);
    EXPECT_EQ(a.WaitSnd(), 128);

    // A large window is still capped by the one-byte fragment counter: 255 fragments, so the
    // first is numbered 254 and a standard peer's one-byte count never wraps.
    CKcp t(kWireConv, nullptr);
    // The window alone would allow 1024 fragments, so the limit of 255 is the one that applies;
    // each carries 1350 - 24 = 1326 bytes.
    t.SetWndSize(1024, 1024);
    t.SetMtu(1350);
    EXPECT_EQ(t.MaxMessageSize(), 255 * 1326);
    big.assign(255 * 1326 + 1, 'b');
    EXPECT_EQ(t.Send(big.data(), static_cast<int>(big.size())), qvwire::KCP_SEND_TOO_LARGE);
    EXPECT_EQ(t.Send(big.data(), 255 * 1326), 0);
    EXPECT_EQ(t.WaitSnd(), 255);
    // The buffer is far shorter than the length given, so the refusal must come before any data is
    // read. Rounding this length up to whole fragments in int would also overflow.
    EXPECT_EQ(t.Send(big.data(), INT32_MAX), qvwire::KCP_SEND_TOO_LARGE);
}

} // namespace
