// When a sender's segments go: control messages queued ahead at a message boundary, and the
// backlog it holds.
#include "common/kcp/Kcp.h"
#include "common/kcp/tests/LossyLink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using qvwire::CKcp;

namespace {

// Messages as they reach the peer, in order.
std::vector<std::string> Delivered(CKcp& b, qvkcptest::CLossyLink& link, std::size_t count)
{
    std::vector<std::string> out;
    std::vector<char> buf(65536);
    link.RunUntil([&] {
        for (int n; (n = b.Recv(buf.data(), static_cast<int>(buf.size()))) > 0;)
            out.emplace_back(buf.data(), static_cast<std::size_t>(n));
        return out.size() >= count;
    }, 10000);
    return out;
}

// A message queued ahead goes before every message that has not started, never into the middle
// of one that has, and behind those queued ahead before it.
TEST(KcpSendFirst, SendFirstGoesAheadAtAMessageBoundary)
{
    CKcp a(1, nullptr), b(1, nullptr);
    for (CKcp* k : {&a, &b}) {
        k->SetMtu(100);
        k->SetNoDelay(1, 10, 2, 1);
        k->SetWndSize(2, 128);
    }
    qvkcptest::CLossyLink link(a, b, {0, 0, 20, 0});
    const std::string started(300, 's');  // four segments: two go at once, the window is two
    const std::string waiting(10, 'w');
    ASSERT_EQ(a.Send(started.data(), static_cast<int>(started.size())), 0);
    link.Tick();
    ASSERT_EQ(a.Send(waiting.data(), static_cast<int>(waiting.size())), 0);
    ASSERT_EQ(a.SendFirst("k1", 2), 0);
    ASSERT_EQ(a.SendFirst("k2", 2), 0);
    const qvwire::TKcpBacklog backlog = a.Unacknowledged();
    EXPECT_EQ(backlog.messages, 4u);
    EXPECT_EQ(backlog.bytes, started.size() + waiting.size() + 4);
    EXPECT_EQ(Delivered(b, link, 4), (std::vector<std::string>{started, "k1", "k2", waiting}));
    link.RunUntil([&] { return a.WaitSnd() == 0; }, 10000);
    EXPECT_EQ(a.Unacknowledged().messages, 0u);
}

} // namespace
