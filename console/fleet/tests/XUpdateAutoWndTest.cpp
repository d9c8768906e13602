// The per-gateway auto-upgrade window: paced refreshes on the fake clock against the fake
// platform, the setting requests and the reply's fields.
#include "console/fleet/XUpdateAutoWnd.h"

#include "FleetFixture.h"

#include "common/sys/FakeClock.h"
#include "common/text/TimeText.h"
#include "common/text/VersionText.h"
#include "common/text/qt/QtText.h"
#include "testpeers/FakeFleetReplies.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

namespace fleettest {
namespace {

using qvtext::QStringToGbk;

// Builds the body of a reply for one gateway. Here the word holds the plain state, not the packed
// form of the batch replies; the permission comes from the message's parameter instead.
std::string UpgradeReply(const std::string& fw, std::int32_t state, const std::string& file, std::int32_t done,
                         std::int32_t total, std::int32_t push)
{
    // A negative state keeps its bits through the cast: -3 travels as 0xFFFFFFFD and is read back
    // as -3.
    qvpeers::FakeAutoUpgradeState s{{}, 0, fw, static_cast<std::uint32_t>(state), file, done, total, "信息", "错误"};
    s.push = push;
    s.reply = push + 60;
    return qvpeers::AutoUpgradeReplyData("2.0.0.1", s);
}

class XUpdateAutoWndTest : public FleetTest {
protected:
    void SetUp() override
    {
        FleetTest::SetUp();
        SetGateways({{"QV9", "网关", "d"}});
        // Looked up once after the gateways are set; the pointer holds as long as they are not set
        // again.
        box = App().m_pXDb->FindBox("QV9");
    }
    // Drains the messages until 300 ms pass without one and counts those of kind 6300. Other kinds
    // move `after` on too, so the next call counts only what came later.
    std::size_t Count6300(std::uint64_t& after)
    {
        std::size_t n = 0;
        while (auto f = Next(3000, after, std::chrono::milliseconds(300))) {
            after = f->seq;
            auto m = KMsgOf(*f);
            n += m && m->Kind() == 6300 ? 1 : 0;
        }
        return n;
    }
    std::string Text(CXUpdateAutoWnd* w, int id) { return QStringToGbk(w->Field(id)->text()); }

    CXBox* box = nullptr;
};

TEST_F(XUpdateAutoWndTest, RefreshesAtMostEvery10SecondsWhileVisible)
{
    // The clock has to be faked before the window opens, so that every time the window notes comes
    // from it.
    qvsys::CFakeClock& clock = testClock.Fake(1700000000);
    Connect();
    CXUpdateAutoWnd* wnd = CXUpdateAutoWnd::OpenFor(*box);
    EXPECT_EQ(QStringToGbk(wnd->windowTitle()), "设备自动升级 网关 d [QV9]");
    std::uint64_t after = 0;
    // Five ticks within the same second: the first sends, the others find the refresh too recent.
    for (int i = 0; i < 5; ++i)
        wnd->OnTimer();
    EXPECT_EQ(Count6300(after), 1u);
    clock.AdvanceSeconds(9);
    wnd->OnTimer();
    EXPECT_EQ(Count6300(after), 0u);
    clock.AdvanceSeconds(1);
    // Exactly ten seconds after the last refresh is enough; nine were not.
    wnd->OnTimer();
    EXPECT_EQ(Count6300(after), 1u);
    // Clock set back: the next refresh follows 10 s after the new time.
    clock.SetTime64(qvsys::Time64() - 3600);
    // This tick notices that the time went backwards and starts the interval again from the new
    // time. Without that the window would stay silent for the 3600 seconds set back plus ten more.
    wnd->OnTimer();
    clock.AdvanceSeconds(9);
    wnd->OnTimer();
    EXPECT_EQ(Count6300(after), 0u);
    clock.AdvanceSeconds(1);
    wnd->OnTimer();
    EXPECT_EQ(Count6300(after), 1u);

    // Hidden: nothing; shown again: refreshed at once, the same window.
    wnd->close();
    // Well past the interval, so it is the hidden window that holds the refresh back.
    clock.AdvanceSeconds(30);
    wnd->OnTimer();
    EXPECT_EQ(Count6300(after), 0u);
    // Closing only hides the window, so opening it again gives the same object.
    EXPECT_EQ(CXUpdateAutoWnd::OpenFor(*box), wnd);
    wnd->OnTimer();
    EXPECT_EQ(Count6300(after), 1u);
}

TEST_F(XUpdateAutoWndTest, SettingsNeedTheCheckBoxAndRepliesFillTheFields)
{
    Connect();
    CXUpdateAutoWnd* wnd = CXUpdateAutoWnd::OpenFor(*box);
    EXPECT_FALSE(wnd->AllowButton()->isEnabled());
    EXPECT_FALSE(wnd->ForbidButton()->isEnabled());
    wnd->ParamCheck()->setChecked(true);
    EXPECT_TRUE(wnd->AllowButton()->isEnabled());
    wnd->AllowButton()->click();
    // The first message has to be the setting: opening the window sends no refresh by itself, that
    // is left to the timer.
    auto f = Next(3000, 0);
    ASSERT_TRUE(f);
    auto m = KMsgOf(*f);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Kind(), 6301);
    EXPECT_EQ(m->m_nParam, 1);
    EXPECT_EQ(m->m_strSN, "QV9");

    // The last argument is the message's parameter, and 1 there reads as allowed. 50 of 200 gives
    // 25.00%.
    wnd->OnAutoUpgradeReply(Reply(6300, UpgradeReply("1.5.0.3", 1, "fw.bin", 50, 200, 0), 1));
    EXPECT_EQ(Text(wnd, 1034), "2.0.0.1");
    EXPECT_EQ(App().m_pXDb->m_nPlatformFw, qvtext::VersionToInt("2.0.0.1"));
    EXPECT_EQ(Text(wnd, 1035), "1.5.0.3");
    EXPECT_EQ(box->m_nFwVer, qvtext::VersionToInt("1.5.0.3"));
    EXPECT_EQ(Text(wnd, 1036), "允许 自动升级");
    EXPECT_EQ(Text(wnd, 1024), "任务进行中.. 文件:fw.bin 进度:25.00%");
    EXPECT_EQ(Text(wnd, 1025), "信息");
    EXPECT_EQ(Text(wnd, 1026), "错误");
    // The expected times go through the same conversion as the fields, so the check does not
    // depend on the time zone.
    EXPECT_EQ(Text(wnd, 1027), qvtext::TimeToText(0));
    EXPECT_EQ(Text(wnd, 1028), qvtext::TimeToText(60));

    struct Case {
        std::int32_t state, param;
        const char* stateText;
        const char* allowText;
    };
    // Only parameter 1 allows; 7 forbids just as 0 does. The state text depends on the state
    // alone.
    const Case cases[] = {{-3, 1, "任务出错,中断停止.", "允许 自动升级"},
                          {2, 0, "固件更新完成!", "*禁止* 自动升级"},
                          {0, 7, "任务停止.", "*禁止* 自动升级"}};
    for (const Case& c : cases) {
        // The answer to a setting, 6301, fills the fields in the same way as the answer to a
        // refresh, 6300.
        wnd->OnAutoUpgradeReply(Reply(6301, UpgradeReply("1", c.state, "f", 0, 0, 5), c.param));
        EXPECT_EQ(Text(wnd, 1024), c.stateText);
        EXPECT_EQ(Text(wnd, 1036), c.allowText);
    }
    // An error result shows only its text; another kind or no data changes nothing.
    auto failed = Reply(6300, UpgradeReply("9", 1, "x", 1, 2, 0), 1);
    failed.m_nResult = -1;
    failed.m_strResult = "失败";
    wnd->OnAutoUpgradeReply(failed);
    EXPECT_EQ(Text(wnd, 1025), "失败");
    // Left from the last case above, though the failed reply carries state 1.
    EXPECT_EQ(Text(wnd, 1024), "任务停止.");
    wnd->OnAutoUpgradeReply(Reply(6302, UpgradeReply("9", 1, "x", 1, 2, 0), 1));
    wnd->OnAutoUpgradeReply(Reply(6300, "", 1));
    EXPECT_EQ(Text(wnd, 1036), "*禁止* 自动升级");
    // A short body: the missing items read as 0 and empty texts.
    std::string cut = UpgradeReply("1.0.0.9", 1, "f", 0, 0, 5);
    // Two version texts of 7 characters with 4 length bytes each make 11 + 11, then 2 of the 4
    // state bytes remain. The state therefore reads as 0, stopped, though 1 was sent. Unlike the
    // batch window, this one uses what could be read.
    cut.resize(11 + 11 + 2);
    wnd->OnAutoUpgradeReply(Reply(6300, cut, 1));
    EXPECT_EQ(Text(wnd, 1035), "1.0.0.9");
    EXPECT_EQ(Text(wnd, 1024), "任务停止.");

    rm->Shutdown();
    qvsys::CScriptedMessageBoxes boxes;
    // The button is still enabled, as the check box was set above and stays so.
    wnd->ForbidButton()->click();
    EXPECT_EQ(boxes.LastText(), "通讯中断!");
    wnd->OnTimer(); // the timer never tells
    EXPECT_EQ(boxes.Count(), 1u);
}

} // namespace
} // namespace fleettest
