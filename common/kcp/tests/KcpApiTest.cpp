// The ikcp_* call names as the tunnel uses them: user data reaches the output function.
#include "common/kcp/KcpApi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qvwire;

namespace {

struct TPeer {
    ikcpcb* kcp = nullptr;
    std::vector<std::string> outbox;
};

int Output(const char* buf, int len, ikcpcb*, void* user)
{
    static_cast<TPeer*>(user)->outbox.emplace_back(buf, static_cast<std::size_t>(len));
    return len;
}

TEST(KcpApi, TunnelSettingsCarryAMessage)
{
    TPeer a, b;
    for (TPeer* p : {&a, &b}) {
        p->kcp = ikcp_create(0x51900001, p);
        ASSERT_EQ(p->kcp->User(), p);
        ikcp_setoutput(p->kcp, Output);
        ikcp_wndsize(p->kcp, 1024, 1024);
        ikcp_setmtu(p->kcp, 1350);
        ikcp_nodelay(p->kcp, 1, 10, 2, 1);
        ikcp_setminrto(p->kcp, 20);
    }
    const std::string frame(5000, 'f');
    ASSERT_EQ(ikcp_send(a.kcp, frame.data(), static_cast<int>(frame.size())), 0);
    EXPECT_EQ(ikcp_waitsnd(a.kcp), 4);  // 5000 bytes in 1326-byte fragments

    std::vector<char> buf(65536);
    int got = -1;
    for (std::uint32_t now = 0; now < 200 && got < 0; now += 10) {
        ikcp_update(a.kcp, now);
        ikcp_update(b.kcp, now);
        for (TPeer* from : {&a, &b}) {
            TPeer* to = from == &a ? &b : &a;
            for (const std::string& d : from->outbox) {
                EXPECT_LE(d.size(), 1350u);
                EXPECT_EQ(ikcp_input(to->kcp, d.data(), static_cast<long>(d.size())), 0);
            }
            from->outbox.clear();
        }
        if (ikcp_peeksize(b.kcp) >= 0)
            got = ikcp_recv(b.kcp, buf.data(), static_cast<int>(buf.size()));
    }
    EXPECT_EQ(got, 5000);
    EXPECT_EQ(std::string(buf.data(), 5000), frame);
    ikcp_release(a.kcp);
    ikcp_release(b.kcp);
}

} // namespace
