// The dispatcher inside the link window: KMsg envelopes reach the KMsg seam, and a whole
// session against the fake platform fills the console's state.
#include "RMDispatcherFixture.h"

#include "common/sys/FakeClock.h"
#include "common/wire/KMsgEnvelope.h"
#include "console/model/ConsoleHelpers.h"
#include "console/platform/RMDispatcherLogon.h"
#include "console/platform/RMDispatcherWnd.h"
#include "testpeers/FakePlatform.h"

#include <filesystem>

namespace rmdtest {
namespace {

// Builds a message whose result fields are set on purpose: the plain envelope does not carry
// m_nResult, so -2 comes back as 0 there and as -2 from the extended one.
qvwire::TKMsg Message(const std::string& sn, std::int32_t kind, const std::string& data)
{
    qvwire::TKMsg m;
    m.m_strSN = sn;
    m.m_nKind = kind;
    m.m_nParam = 3;
    m.m_data = data;
    m.m_nResult = -2;
    m.m_strResult = "失败";
    return m;
}

// Holds a window that never logs on. Frames are handed straight to DispatchFrame, so these tests
// need neither a socket nor a platform.
class RMDispatcherWndTest : public RMDispatcherTest {
protected:
    CRMDispatcherWnd wnd;
};

TEST_F(RMDispatcherWndTest, KMsgFramesReachTheSeamWithTheEnvelopesMessages)
{
    wnd.SetSeams(&seams);
    for (bool extended : {false, true}) {
        SCOPED_TRACE(extended);
        // The seam appends, so the first round's two messages must go before the second round
        // counts its own.
        seams.kmsgs.clear();
        const auto body = Body([&](qvwire::CBinArchive& ar) {
            qvwire::KMsgEnvelope::WriteCount(ar, 2);
            qvwire::KMsgEnvelope::WriteMessage(ar, Message("SN-A", 50006, "abc"), extended);
            // 300 characters are more than one byte can count, so a body length squeezed into a
            // single byte would show up here.
            qvwire::KMsgEnvelope::WriteMessage(ar, Message("SN-B", 6003, std::string(300, 'x')), extended);
        });
        // The sub code tells the reader which envelope form follows. It has to match the form
        // given to WriteMessage, or the fields would be read at the wrong places.
        wnd.DispatchFrame(*Frame(qvwire::RM_CMD_KMSG, body, extended ? 1 : 0));
        ASSERT_EQ(seams.kmsgs.size(), 2u);
        EXPECT_EQ(seams.kmsgs[0].m_strSN, "SN-A");
        EXPECT_EQ(seams.kmsgs[0].Kind(), 50006);
        EXPECT_EQ(seams.kmsgs[0].m_data, "abc");
        EXPECT_EQ(seams.kmsgs[1].Kind(), 6003);
        EXPECT_EQ(seams.kmsgs[1].m_data, std::string(300, 'x'));
        EXPECT_EQ(seams.kmsgs[1].m_nResult, extended ? -2 : 0);
    }
    // Without seams the messages are simply freed.
    wnd.SetSeams(nullptr);
    const auto body = Body([&](qvwire::CBinArchive& ar) {
        qvwire::KMsgEnvelope::WriteCount(ar, 1);
        qvwire::KMsgEnvelope::WriteMessage(ar, Message("SN-A", 50006, "abc"), false);
    });
    wnd.DispatchFrame(*Frame(qvwire::RM_CMD_KMSG, body));
    // Still the two messages of the extended round: the third frame was dispatched without seams
    // and added nothing.
    EXPECT_EQ(seams.kmsgs.size(), 2u);
}

// Walks through a session in the order it needs: logon, device list, registration, status. The
// reply of one step sets the marks that the next OnPaceTimer call acts on, so the waits between
// the calls cannot be dropped or swapped.
TEST_F(RMDispatcherSessionTest, LogonThenDeviceListAgainstTheFakePlatform)
{
    qvpeers::FakeLogonReply reply;
    reply.configXml = qvpeers::FakeLogonReply::ConfigXml(1, 4, "10.1.1.1", 8086, "tsdb", 2);
    // The firmware string is part of the logon reply from sub code 2 on; with a lower one the
    // m_strPlatformFw check below would have nothing to find.
    reply.subCode = 2;
    reply.firmware = "2.0.1.5";
    fake.SetLogonReply(reply);
    wnd.Logon("app", "user", "pw", "127.0.0.1", fake.Port());
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd.m_bLoggedOn == 1; }));

    EXPECT_EQ(App().m_dwRights, 0x3u);
    EXPECT_EQ(App().m_dwRightsEx, 0x4u);
    EXPECT_EQ(AppHdsFlags(App()), 1);
    EXPECT_EQ(App().m_strTsdbHost, "10.1.1.1");
    EXPECT_EQ(Db().m_strPlatformFw, "2.0.1.5");
    const auto work = App().m_strDataRoot / "127.0.0.1" / "app" / "user";
    EXPECT_EQ(App().m_strWorkDir, work);
    EXPECT_EQ(wnd.m_bVersionsDiffer, 1);   // the platform's list is newer than ours

    // The pacing asks for the list; its reply fills the box list and the list file.
    wnd.OnPaceTimer(qvsys::Time64());
    ASSERT_TRUE(qvtest::WaitFor([&] { return Db().Boxes().size() == 2; }));
    EXPECT_EQ(wnd.m_bVersionsDiffer, 0);
    EXPECT_EQ(Db().FindBox("SN-A")->m_strName, "一号网关");
    EXPECT_TRUE(FileExists(work / "_boxlist.xml"));

    // Registration and the status request follow; the status reaches the gateways.
    Db().FindBox("SN-A")->m_dwState = 0;
    // SN-A's state was just set to 0, so the 1 expected at the end can come from nothing but the
    // status reply.
    wnd.OnPaceTimer(qvsys::Time64());
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd.m_bRegisterPending == 0; }));
    wnd.OnPaceTimer(qvsys::Time64());
    ASSERT_TRUE(qvtest::WaitFor([&] { return Db().FindBox("SN-A")->m_dwState == 1; }));
    EXPECT_EQ(Db().FindBox("SN-A")->m_dwAddress, 0x0100007Fu);
}

TEST_F(RMDispatcherSessionTest, RefusedLogonIsReportedToTheWaitingDialog)
{
    fake.AddAccount("app", "user", "right");
    fake.SetRefusalReason("密码错误");
    seams.dialogOpen = true;
    wnd.Logon("app", "user", "wrong", "127.0.0.1", fake.Port());
    // Waits on the seam because a refusal leaves m_bLoggedOn at 0, which gives nothing to wait
    // for.
    ASSERT_TRUE(qvtest::WaitFor([&] { return !seams.results.empty(); }));
    EXPECT_EQ(seams.results[0].first, qvpeers::kLogonErrBadAccount);
    EXPECT_EQ(seams.results[0].second, "登录失败! 原因:密码错误[1]");
    EXPECT_EQ(wnd.m_bLoggedOn, 0);
    EXPECT_FALSE(wnd.HasTimer(CRMClientWnd::kPaceTimer));
}

} // namespace
} // namespace rmdtest
