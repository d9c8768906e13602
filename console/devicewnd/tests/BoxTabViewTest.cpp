// The device window: its tabs, the routing of WM_BOX_DATA and the pacing of its timer
// against the fake platform.
#include "common/text/qt/QtText.h"
#include "console/devicewnd/BoxDoc.h"
#include "console/devicewnd/BoxTabView.h"
#include "console/devicewnd/DeviceWndHost.h"
#include "console/devicewnd/ModuleMultiDocTemplate.h"
#include "console/model/VQAppState.h"
#include "console/model/XDb.h"
#include "console/platform/RMClientWnd.h"
#include "console/platform/RMCommThread.h"
#include "testpeers/FakePlatform.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMdiArea>
#include <QTabWidget>

using namespace qvconsole;
using namespace std::chrono_literals;

namespace {

// A command no peer knows: the fake logs it and answers nothing.
constexpr std::uint16_t kMarkerCmd = 4999;

// Each test opens a real device window through m_template, stops its timers, hands it times
// through Tick and then counts what the fake logged. Tests that need a link call Connect first.
// The order of the members matters: m_box is declared after m_template and so is destroyed before
// it, which is why TearDown has to close the windows itself.
class BoxTabViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        App().m_pXDb = std::make_unique<CXDb>();
        App().m_pXDb->m_nVer = 1;
        // One of the two low bits is enough for the console page, so windows open with 16 tabs
        // unless a test changes this.
        App().m_dwRights = 0x1;
        App().m_nRegistMode = 0;
        App().m_hNaviWnd = 0;
        m_box = std::make_unique<CXBox>(App().m_pXDb.get());
        m_box->m_strSN = "QV10010001";
        m_box->m_strName = "N";
        m_box->m_strDesc = "D";
        // The getter yields null until Connect has made the link, so a test may open windows
        // without one.
        SetDeviceWndLinkGetter([this] { return m_link.get(); });
    }
    void TearDown() override
    {
        // Windows go first, while the link is still there: with follow mode 1 a closing window
        // sends one more frame through it.
        m_template.CloseAll();
        // The getter holds this fixture's pointer and must not outlast it.
        SetDeviceWndLinkGetter({});
        if (m_link)
            m_link->Shutdown();
    }

    // A link window connected to the fake platform and taken as logged on.
    void Connect()
    {
        m_fake.SetRequireLogon(false);
        ASSERT_TRUE(m_fake.Start(0));
        m_link = std::make_unique<CRMClientWnd>();
        m_link->Init();
        m_link->Logon("Root", "admin", "pw", "127.0.0.1", m_fake.Port());
        ASSERT_TRUE(qvtest::WaitFor([&] { return m_link->IsConnected() != 0; }));
        m_link->KillTimer(CRMClientWnd::kPaceTimer); // only the window's requests, please
        // Set by hand, since no logon is awaited here. Ticks send nothing while it is 0.
        m_link->m_bLoggedOn = 1;
    }

    // Counts from the start of the fake, so the expected numbers in a test add up from step to
    // step.
    int Count(std::uint16_t command)
    {
        int n = 0;
        for (const auto& f : m_fake.Frames())
            n += f.header.command == command;
        return n;
    }
    // Runs one tick and lets its frames reach the fake.
    void Tick(CBoxTabView& view, std::int64_t now)
    {
        view.OnTick(now);
        Settle();
    }
    // Returns once every frame the link has queued so far reached the fake: a marker queued
    // behind them did (the link keeps order), however slowly the machine runs.
    void Settle()
    {
        QCoreApplication::processEvents(); // what the window posted to itself goes out first
        // A fresh number for each call, so a marker logged by an earlier Settle cannot end this
        // wait.
        const std::uint32_t id = ++m_marker;
        m_link->CommThread()->QueueFrame(0, nullptr, kMarkerCmd, 0, id);
        EXPECT_TRUE(m_fake.WaitForFrame([&](const qvpeers::FakeFrameRecord& r) {
            return r.header.command == kMarkerCmd && r.header.value == id;
        })) << "marker " << id << " not received";
    }

    QMdiArea m_area;
    CModuleMultiDocTemplate m_template{&m_area};
    std::unique_ptr<CXBox> m_box;
    qvpeers::CFakePlatform m_fake;
    std::unique_ptr<CRMClientWnd> m_link;
    std::uint32_t m_marker = 0;
};

TEST_F(BoxTabViewTest, ConsolePageNeedsARightsBit)
{
    // Rights 0 leaves 15 tabs; bit 0 or bit 1 alone adds the sixteenth.
    for (const auto& [rights, tabs] : {std::pair{0u, 15}, std::pair{1u, 16}, std::pair{2u, 16}}) {
        App().m_dwRights = rights;
        CBoxDoc* doc = m_template.OpenBoxWindow(*m_box);
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(doc->m_pTabView->Tabs()->count(), tabs) << rights;
        EXPECT_EQ(doc->m_pTabView->Page(CBoxTabView::kTabShell) != nullptr, tabs == 16);
        if (tabs == 16) {
            // The console page comes last, at index 15. The text is compared as GBK bytes, so the
            // literal has to be compiled as GBK too.
            EXPECT_EQ(qvtext::QStringToGbk(doc->m_pTabView->Tabs()->tabText(15)), "控制台");
        }
        EXPECT_EQ(m_box->m_bWndOpen, 1);
        // The gateway records the view's id as the target for its replies; closing must set it
        // back to 0.
        EXPECT_EQ(m_box->m_hBoxWnd, doc->m_pTabView->TargetId());
        m_template.CloseBoxWindow(*m_box);
        EXPECT_EQ(m_box->m_bWndOpen, 0);
        EXPECT_EQ(m_box->m_hBoxWnd, 0u);
    }
}

TEST_F(BoxTabViewTest, PageCodesRouteToTheirPages)
{
    using V = std::vector<int>;
    EXPECT_EQ(CBoxTabView::RouteTabs(1), V{CBoxTabView::kTabUDb});
    // One code may feed two pages. The outer parentheses keep the comma in the braces from
    // splitting the macro's arguments.
    EXPECT_EQ(CBoxTabView::RouteTabs(9), (V{CBoxTabView::kTabIoChannel, CBoxTabView::kTabECatch}));
    EXPECT_EQ(CBoxTabView::RouteTabs(14), V{CBoxTabView::kTabTmJitter});
    // Codes without a page of their own fall back to the kTabDb page.
    for (qvsys::WPARAM code : {0u, 6u, 12u, 16u, 0xFFFFu})
        EXPECT_EQ(CBoxTabView::RouteTabs(code), V{CBoxTabView::kTabDb}) << code;
}

TEST_F(BoxTabViewTest, DescriptionRequestsUntilOneArrivesThenOneFetch)
{
    Connect();
    // With m_nLver at 0 against m_nPver at 3 the description is still outstanding, so ticks keep
    // asking for it.
    m_box->m_nPver = 3;
    m_box->m_nLver = 0;
    CBoxDoc* doc = m_template.OpenBoxWindow(*m_box);
    CBoxTabView& view = *doc->m_pTabView;
    // The window's own timers would add ticks at real times between those given here.
    view.KillAllTimers();
    const std::int64_t t0 = 1'800'000'000;
    Tick(view, t0);
    Tick(view, t0 + 5);
    Tick(view, t0 + 10);
    // The tick at t0 asks at once, t0 + 5 is too early and t0 + 10 completes the interval, which
    // makes two.
    EXPECT_EQ(Count(qvpeers::kCmdBoxDescGet), 2);
    EXPECT_EQ(Count(qvpeers::kCmdBoxRTData), 0);
    // The clock set back: the full interval again from the new time.
    Tick(view, t0 - 100);
    // The tick at t0 - 100 sent nothing and restarted the interval. Nine seconds later is still
    // too early; ten, at t0 - 90, gives the third request.
    Tick(view, t0 - 91);
    EXPECT_EQ(Count(qvpeers::kCmdBoxDescGet), 2);
    Tick(view, t0 - 90);
    EXPECT_EQ(Count(qvpeers::kCmdBoxDescGet), 3);

    m_box->m_nLver = 3; // the description arrived
    Tick(view, t0 + 20);
    Tick(view, t0 + 21);
    // Falling behind and catching up again must not bring a second data fetch: the count below
    // stays 1.
    m_box->m_nLver = 2;
    Tick(view, t0 + 40);
    m_box->m_nLver = 3;
    Tick(view, t0 + 41);
    EXPECT_EQ(Count(qvpeers::kCmdBoxRTData), 1);
    EXPECT_EQ(Count(qvpeers::kCmdRegisterBox), 0); // follow mode 0
    m_template.CloseBoxWindow(*m_box);
    // Without this wait a frame sent on closing could still be under way, and the zero below would
    // prove nothing.
    Settle();
    EXPECT_EQ(Count(qvpeers::kCmdRegisterBox), 0);
}

TEST_F(BoxTabViewTest, FollowModeOneRegistersWhileOpen)
{
    Connect();
    App().m_nRegistMode = 1;
    CBoxDoc* doc = m_template.OpenBoxWindow(*m_box);
    CBoxTabView& view = *doc->m_pTabView;
    view.KillAllTimers();
    const std::int64_t t0 = 1'800'000'000;
    Tick(view, t0);
    Tick(view, t0 + 29);
    Tick(view, t0 + 30);
    // One at t0 and one at t0 + 30; the tick at 29 seconds is too early.
    EXPECT_EQ(Count(qvpeers::kCmdRegisterBox), 2);
    m_template.CloseBoxWindow(*m_box);
    // Closing the window sends the third frame.
    ASSERT_TRUE(qvtest::WaitFor([&] { return Count(qvpeers::kCmdRegisterBox) == 3; }));
}

TEST_F(BoxTabViewTest, NothingIsSentWhileNotLoggedOn)
{
    Connect();
    // The connection itself stays up, so the silence below comes from this flag alone. Settle
    // still works because it queues its marker directly on the comm thread.
    m_link->m_bLoggedOn = 0;
    m_box->m_nPver = 1;
    CBoxDoc* doc = m_template.OpenBoxWindow(*m_box);
    doc->m_pTabView->KillAllTimers();
    Tick(*doc->m_pTabView, 1'800'000'000);
    EXPECT_EQ(Count(qvpeers::kCmdBoxDescGet) + Count(qvpeers::kCmdBoxRTData), 0);
}

} // namespace
