// The multi-session channel with the web-request rewrite (option 1025): a chunk whose Host
// line is rewritten leaves through the platform session, and when that session refuses it
// (no socket, a socket that is down, a chunk too long for its request archive) the refusal
// is the platform's, not the RT link's: one line with its reason, nothing counted as sent,
// the rest of the visitor's batch not offered, and only that visitor closed (the gateway is
// told of its session); another visitor, served over the live link, goes on byte for byte.
// Real sockets on loopback against the fake platform and programming server.
#include "porthub/channels/net/TCPClientMSRunWnd.h"
#include "porthub/channels/net/VLSocketMSListen.h"
#include "porthub/channels/net/tests/ChannelFixture.h"
#include "porthub/channels/net/tests/LocalProgram.h"

#include "porthub/core/links/RMRequestWriter.h"
#include "porthub/core/links/RTClientWnd.h"
#include "porthub/core/links/RTLinkLog.h"
#include "porthub/core/model/ModuleTCPClientMS.h"
#include "testpeers/LocalStream.h"

#include <string>

namespace qvchantest {
namespace {

enum class ERewriteRefusal { NoPlatformSocket, PlatformDown, TooLong };

class RewriteRefusal : public ChannelTest, public ::testing::WithParamInterface<ERewriteRefusal> {};

// A request whose Host line is rewritten, of about `size` bytes (the padding after the Host
// line is random, so packing does not shrink it).
std::string HostRequest(std::size_t size, unsigned seed)
{
    std::string r = "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nX-Pad: ";
    r += qvpeers::RandomBytes(size > r.size() + 4 ? size - r.size() - 4 : 1, seed);
    return r + "\r\n\r\n";
}

TEST_P(RewriteRefusal, EndsOnlyTheRefusedVisitorAndCountsNothing)
{
    auto& wnd = MakeTcpChannel<CModuleTCPClientMS, CTCPClientMSRunWnd>(kModuleTcpClientMS, false);
    auto& module = static_cast<CModuleTCPClientMS&>(wnd.Module());
    wnd.SetControlChecked(CTCPClientMSRunWnd::IDC_WEBREQ, true);
    wnd.Click(IDC_START);
    ASSERT_EQ(module.m_nWebReqRebuild, 1);
    ASSERT_TRUE(WaitFor([&] { return wnd.LinkState() == 1 && wnd.RTClient()->IsTransportUp(); }));
    LocalProgram refused(module.m_nListenPort);
    ASSERT_TRUE(WaitFor([&] { return wnd.Listener()->GetSessionCount() == 1; }));
    LocalProgram other(module.m_nListenPort);
    ASSERT_TRUE(WaitFor([&] { return wnd.Listener()->GetSessionCount() == 2; }));
    const std::int32_t uid = static_cast<CVLSocketMSClient*>(wnd.Listener()->ClientAt(0))->Uid();
    const std::int32_t otherUid = static_cast<CVLSocketMSClient*>(wnd.Listener()->ClientAt(1))->Uid();

    const char* reason = "平台链路未就绪";
    std::size_t pieceSize = 600;
    switch (GetParam()) {
    case ERewriteRefusal::NoPlatformSocket:
        session.Shutdown();
        break;
    case ERewriteRefusal::PlatformDown:
        platform.Stop();
        ASSERT_TRUE(WaitFor([&] { return !session.Socket() || !session.Socket()->IsConnectedOnly(); }));
        break;
    case ERewriteRefusal::TooLong:
        reason = "端口数据超出请求缓冲";
        pieceSize = CRMRequestWriter::kArchiveSize + 100;
        break;
    }
    // One notice's batch: three requests, each with its Host line.
    std::string batch;
    for (unsigned i = 0; i < 3; ++i)
        batch += HostRequest(pieceSize, i + 1);
    const auto piece = static_cast<int>(batch.size() / 3);
    ASSERT_EQ(batch.size() % 3, 0u);
    const std::uint32_t packetsBefore = module.m_nTxPackets;
    const std::uint32_t bytesBefore = module.m_nTxBytes;

    wnd.OnVisitorBatch(uid, reinterpret_cast<const std::uint8_t*>(batch.data()), static_cast<int>(batch.size()), piece);

    EXPECT_EQ(module.m_nTxPackets, packetsBefore);
    EXPECT_EQ(module.m_nTxBytes, bytesBefore);
    // Only the refused visitor is closed, with the platform's reason; no link loss is told.
    ASSERT_EQ(wnd.Listener()->GetSessionCount(), 1);
    EXPECT_EQ(wnd.Listener()->FindSession(uid), nullptr);
    EXPECT_TRUE(WaitFor([&] { return refused.Ended(); }));
    EXPECT_TRUE(AnyLineHas(wnd.ListLines(IDC_LIST_2), std::string(reason) + ",关闭访问. UID=" + std::to_string(uid)));
    EXPECT_FALSE(AnyLineHas(wnd.ListLines(IDC_LIST_2), "链路中断"));
    // One refusal, with its reason: the rest of the batch was not offered.
    const std::string line = std::string(reason) + ",端口数据未发送!";
    int refusals = 0;
    for (const std::string& l : wnd.RTClient()->Log().Lines()) {
        if (l.find("端口数据未发送") == std::string::npos)
            continue;
        ++refusals;
        EXPECT_NE(l.find(line), std::string::npos) << l;
        EXPECT_EQ(l.find(" (x"), std::string::npos) << "refused more than once: " << l;
    }
    EXPECT_EQ(refusals, 1);
    // The gateway hears of the refused visitor's session as of a visitor's close.
    ASSERT_TRUE(WaitFor([&] {
        for (const auto& op : ServerOps(43))
            if (op.sessionUid == uid && op.closeFlag == 1)
                return true;
        return false;
    }));

    // The other visitor goes on over the link: what it sends comes back byte for byte.
    const std::string data = qvpeers::RandomBytes(48 << 10, 11);
    ASSERT_EQ(data.find("Host:"), std::string::npos);
    std::size_t offered = 0;
    ASSERT_TRUE(WaitFor([&] {
        offered += other.Offer(data.substr(offered));
        return offered == data.size() && other.Got().size() >= data.size();
    }));
    EXPECT_TRUE(other.Got() == data);
    EXPECT_FALSE(other.Ended());
    EXPECT_NE(wnd.Listener()->FindSession(otherUid), nullptr);
    EXPECT_TRUE(wnd.IsRunning());
    EXPECT_EQ(wnd.LinkState(), 1);
}

INSTANTIATE_TEST_SUITE_P(Ways, RewriteRefusal,
                         ::testing::Values(ERewriteRefusal::NoPlatformSocket, ERewriteRefusal::PlatformDown,
                                           ERewriteRefusal::TooLong),
                         [](const ::testing::TestParamInfo<ERewriteRefusal>& info) {
                             switch (info.param) {
                             case ERewriteRefusal::NoPlatformSocket:
                                 return std::string("NoPlatformSocket");
                             case ERewriteRefusal::PlatformDown:
                                 return std::string("PlatformDown");
                             case ERewriteRefusal::TooLong:
                                 return std::string("TooLongForTheRequest");
                             }
                             return std::string("Unknown");
                         });

} // namespace
} // namespace qvchantest
