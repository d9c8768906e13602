/*
 * Runs the bridge's main window against loopback peers: gateways passing through the relay, a
 * refused logon, ports already taken, closing with and without a tray, a burst of log lines and
 * the opening size. Each test makes an application object in a temporary folder, sets its ports
 * and autostart flags, and then builds a frame on it, so that StartUp finds them in place. The
 * logon is replaced by a lambda before StartUp, which would otherwise need a user. Effects that
 * arrive through sockets or other threads are awaited with WaitFor, and a test whose StartUp
 * succeeded calls Shutdown while its peers still exist.
 */
#include <gtest/gtest.h>

#include "common/sys/ScriptedMessageBoxes.h"
#include "common/sys/WindowRegistry.h"
#include "common/ui/TrayFallback.h"
#include <chrono>
#include <fstream>
#include <thread>
#include <memory>

#include <QApplication>
#include <QListWidget>
#include <QScreen>
#include <QTreeWidget>
#include "common/wire/BinArchive.h"
#include "fieldgate/shell/MainFrame.h"
#include "fieldgate/shell/SearchDlg.h"
#include "testpeers/FakeAccessServer.h"
#include "testpeers/FakeGatewayClient.h"
#include "testpeers/FakeSearchResponder.h"
#include "testpeers/FakeWatchdog.h"
#include "tests/support/WidgetChecks.h"
#include "ShellFixture.h"

using namespace qvfieldgate;

namespace {

int FreeTcpPort() { return qvfgtest::FreePort(SOCK_STREAM); }

bool Contains(const std::vector<std::string>& v, const std::string& s)
{
    return std::find(v.begin(), v.end(), s) != v.end();
}

} // namespace

TEST(MainFrame, RelayedDevicesComeAndGoInTheTree)
{
    qvpeers::CFakeAccessServer server;
    ASSERT_TRUE(server.Start());
    qvfgtest::AppFixture f;
    f.app->settings.ipAddrRx = "127.0.0.1";
    f.app->settings.ipPortRx = server.Port();
    f.app->settings.localListenPort = FreeTcpPort();
    f.app->settings.localSearchPort = qvfgtest::FreeUdpPort();
    // The second argument is the port on which gateways are addressed; the relay port test below
    // passes its fake responder's port here. A merely free port means that no gateway answers.
    CMainFrame frame(*f.app, static_cast<std::uint16_t>(qvfgtest::FreeUdpPort()));
    frame.SetLogonRunner([](CFGEApp&, QWidget*) { return true; });
    ASSERT_EQ(0, frame.StartUp());
    // StartUp may return before the relay listens, and a client connecting too early would be
    // refused.
    ASSERT_TRUE(qvtest::WaitFor([&] { return f.app->relay->RunResult() == RxHub::kRunListening; }));

    qvpeers::CFakeGatewayClient a, b;
    ASSERT_TRUE(a.Connect(f.app->settings.localListenPort));
    ASSERT_TRUE(b.Connect(f.app->settings.localListenPort));
    const std::string nameA = "127.0.0.1:" + std::to_string(a.LocalPort());
    const std::string nameB = "127.0.0.1:" + std::to_string(b.LocalPort());
    ASSERT_TRUE(qvtest::WaitFor([&] { return frame.TreeNames().size() == 2; }));
    EXPECT_TRUE(Contains(frame.TreeNames(), nameA));
    // Bytes sent by the gateway must make the whole trip: through the relay to the access server
    // and back to the same client.
    ASSERT_TRUE(a.SendAll("abc"));
    EXPECT_EQ("abc", a.ReceiveExact(3));
    a.Close();
    // Comparing the whole list shows both halves at once: the closed client's entry has gone and
    // the other one has stayed.
    ASSERT_TRUE(qvtest::WaitFor([&] { return frame.TreeNames() == std::vector<std::string>{nameB}; }));
    ASSERT_TRUE(qvtest::WaitFor([&] {
        for (const auto& l : frame.OutputLines())
            if (l.find("RxHub 设备关闭连接. Addr=" + nameA) != std::string::npos)
                return true;
        return false;
    }));
    // Client b is still connected here. Shutdown has to end its connection and release the relay
    // object, which the two checks after it confirm.
    frame.Shutdown();
    EXPECT_TRUE(b.WaitEnd());
    EXPECT_FALSE(f.app->relay);
}

TEST(MainFrame, CancelledLogonExitsAndTellsTheWatchdog)
{
    qvpeers::CFakeWatchdog dog;
    ASSERT_TRUE(dog.Start());
    qvtest::TempDir dir;
    CFGEApp app(dir.path(), static_cast<std::uint16_t>(dog.Port()));
    CMainFrame frame(app);
    frame.SetLogonRunner([](CFGEApp&, QWidget*) { return false; });
    // A refused logon makes StartUp return -1 after the frame has shut itself down, so the test
    // calls no Shutdown of its own.
    EXPECT_EQ(-1, frame.StartUp());
    EXPECT_TRUE(frame.IsShutDown());
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "FGProject"));
    // Both exit messages are awaited before anything else is read: the registrations below are
    // counted once, without waiting, and so must have arrived by then.
    ASSERT_TRUE(qvtest::WaitFor([&] {
        int exits = 0;
        for (const auto& r : dog.Received())
            exits += r.type == 2 ? 1 : 0;
        return exits == 2;
    }));
    int registers = 0;
    for (const auto& r : dog.Received()) {
        if (r.type != 1)
            continue;
        ++registers;
        EXPECT_EQ(120u, r.value);
        // The watchdog knows the program by its file name.
        qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, r.payload.data(), static_cast<int>(r.payload.size()));
        // The archive is read front to back, so the three strings must be taken in the order in
        // which they were written.
        std::string tag, folder, exe;
        ar.ReadString(tag);
        ar.ReadString(folder);
        ar.ReadString(exe);
        EXPECT_EQ("QVFieldGate", tag);
        EXPECT_EQ(dir.path().string(), folder);
        EXPECT_EQ("QVFieldGate.exe", exe);
    }
    EXPECT_EQ(2, registers);
}

// A search port that is taken: a bridge started unattended relays at once and reports the
// port in its output pane; one started by a user is asked first, before the relay starts.
TEST(MainFrame, TakenSearchPortStopsNoUnattendedRelay)
{
    // The box is expected only when both flags are 0, that is, when a user started the program;
    // either flag alone makes the start unattended.
    struct Case {
        int autohub, starthide;
        bool box;
    } cases[] = {{0, 0, true}, {1, 0, false}, {0, 1, false}};
    for (const Case& c : cases) {
        // The trace number shows the flags as two digits: 0, 10 and 1 for the three cases.
        SCOPED_TRACE(c.autohub * 10 + c.starthide);
        const int taken = ::socket(AF_INET, SOCK_DGRAM, 0);
        // The zeroed address has port 0, so bind lets the system choose a free port and
        // getsockname reads it back. The socket stays open until the end of the round, which keeps
        // the port taken during StartUp.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ASSERT_EQ(0, ::bind(taken, reinterpret_cast<sockaddr*>(&a), sizeof a));
        socklen_t len = sizeof a;
        ::getsockname(taken, reinterpret_cast<sockaddr*>(&a), &len);
        qvfgtest::AppFixture f;
        f.app->settings.localListenPort = FreeTcpPort();
        f.app->settings.localSearchPort = ntohs(a.sin_port);
        f.app->autostart.autohub = c.autohub;
        f.app->autostart.starthide = c.starthide;
        CMainFrame frame(*f.app, static_cast<std::uint16_t>(qvfgtest::FreeUdpPort()));
        frame.SetLogonRunner([](CFGEApp&, QWidget*) { return true; });
        std::vector<std::string> boxes;
        bool relayAtBox = false;
        // The handler notes whether a relay exists at the moment the box appears, which is how the
        // order of question and relay start is tested. It refers to locals of this round, so the
        // previous handler is put back right after StartUp.
        auto previous = qvsys::SetMessageBoxHandler([&](const qvsys::MessageBoxRequest& r) {
            boxes.push_back(r.text);
            relayAtBox = f.app->relay != nullptr;
            return qvsys::IDOK;
        });
        ASSERT_EQ(0, frame.StartUp());
        qvsys::SetMessageBoxHandler(previous);
        ASSERT_TRUE(f.app->relay);
        // The relay must come up in all three cases; the taken search port affects searching, not
        // relaying.
        ASSERT_TRUE(qvtest::WaitFor([&] { return f.app->relay->RunResult() == RxHub::kRunListening; }));
        if (c.box) {
            EXPECT_EQ(std::vector<std::string>{"端口打开错误"}, boxes);
            EXPECT_FALSE(relayAtBox);
        } else {
            EXPECT_TRUE(boxes.empty());
            EXPECT_TRUE(qvtest::WaitFor([&] {
                for (const auto& l : frame.OutputLines())
                    if (l.find("AutoFind 端口打开错误") != std::string::npos)
                        return true;
                return false;
            }));
        }
        frame.Shutdown();
        ::close(taken);
    }
}

// Another program on the bridge port: no gateway is sent there, the pane names the port;
// once the port is free the relay takes it within a few seconds and the gateway is activated.
TEST(MainFrame, TakenRelayPortActivatesNoGatewayUntilTheRelayHoldsIt)
{
    qvpeers::CFakeSearchResponder gateways;
    // The 0 is the state the gateway reports, inactive, which is what makes the bridge want to
    // activate it.
    gateways.AddDevice("127.0.0.2", 0);
    ASSERT_TRUE(gateways.Start());
    // SOCK_CLOEXEC keeps a child process from inheriting the socket across exec, so that closing
    // it below really frees the port.
    int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    socklen_t len = sizeof a;
    ASSERT_EQ(0, ::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a));
    ASSERT_EQ(0, ::listen(holder, 4));
    ::getsockname(holder, reinterpret_cast<sockaddr*>(&a), &len);
    const int port = ntohs(a.sin_port);

    qvpeers::CFakeAccessServer server;
    ASSERT_TRUE(server.Start());
    qvfgtest::AppFixture f;
    f.app->settings.ipAddrRx = "127.0.0.1";
    f.app->settings.ipPortRx = server.Port();
    f.app->settings.localListenPort = port;
    f.app->settings.localSearchPort = qvfgtest::FreeUdpPort();
    // The device list is on disk before the frame is made. Its one device has autoactive set and
    // name, desc and bcode filled in, since an incomplete device would be refused for that reason
    // and the port would never matter.
    std::filesystem::create_directories(f.app->ProjectFolder());
    std::ofstream(f.app->SearchFile(), std::ios::binary)
        << "<?xml version=\"1.0\" encoding=\"GB2312\"?>\r\n<root tarnet=\"127.255.255.255\" bcodeall=\"\">"
           "<device ip=\"127.0.0.2\" autoactive=\"1\" name=\"plc1\" desc=\"line 2\" bcode=\"BC\" extend=\"\"/></root>";
    CMainFrame frame(*f.app, static_cast<std::uint16_t>(gateways.Port()));
    frame.SetLogonRunner([](CFGEApp&, QWidget*) { return true; });
    ASSERT_EQ(0, frame.StartUp());
    // Pane lines are searched for a part of their text, while searchHas below needs a search
    // window line to match in full.
    const auto paneHas = [&](const std::string& text) {
        for (const auto& l : frame.OutputLines())
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    };
    const auto searchHas = [&](const std::string& text) {
        const auto lines = frame.SearchWindow()->Lines();
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    };
    EXPECT_TRUE(qvtest::WaitFor([&] {
        return paneHas("RxHub 绑定TCP监听对象失败! Port=" + std::to_string(port) + " Error=Address already in use");
    }));
    // The gateway reports itself inactive: its activation waits, and so does one asked for.
    const std::string waits = "桥接端口未就绪,暂不激活! Addr=127.0.0.2 Port=" + std::to_string(port);
    // A positive reportCount proves that the gateway has answered a poll. Without it, the zero
    // count below could pass simply because nothing had been tried yet.
    EXPECT_TRUE(qvtest::WaitFor([&] { return f.app->searchList.At(0)->reportCount > 0 && searchHas(waits); }));
    // Row 0 is asked for by itself, then all devices with -1 for no row. Neither command may get
    // round the wait for the port.
    frame.SearchWindow()->OnCommand(CSearchDlg::kCmdActivate, 0);
    frame.SearchWindow()->OnCommand(CSearchDlg::kCmdActivateAll, -1);
    EXPECT_EQ(0, gateways.Count("127.0.0.2", 882));
    EXPECT_EQ(RxHub::kRunWaitingForPort, f.app->relay->RunResult());

    ::close(holder);
    // The time allowed is two retry intervals plus one second, as the port may be freed just after
    // a failed attempt. An interval of 1500 ms, for example, would give 2 * 1500 / 1000 + 1 = 4 s.
    EXPECT_TRUE(qvtest::WaitFor([&] { return f.app->relay->RunResult() == RxHub::kRunListening; },
                                qvtest::Patient(std::chrono::seconds(2 * RxHub::kBindRetryMs / 1000 + 1))));
    // The test gives no further command: the activation held back earlier has to go out by itself
    // once the relay listens.
    EXPECT_TRUE(qvtest::WaitFor([&] { return gateways.Count("127.0.0.2", 882) > 0; }));
    for (const auto& r : gateways.Received()) {
        if (r.command != 882)
            continue;
        qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, r.payload.data(), static_cast<int>(r.payload.size()));
        // The payload starts with the on flag and then the port the gateway is to connect to,
        // which must be the relay's.
        std::uint32_t on = 0, to = 0;
        ar.ReadUInt32(on);
        ar.ReadUInt32(to);
        EXPECT_EQ(1u, on);
        EXPECT_EQ(static_cast<std::uint32_t>(port), to);
    }
    qvpeers::CFakeGatewayClient gateway;
    EXPECT_TRUE(gateway.Connect(port));
    EXPECT_TRUE(qvtest::WaitFor([&] { return frame.TreeNames().size() == 1; }));
    frame.Shutdown();
}

TEST(MainFrame, CloseAsksAndHidesOrExits)
{
    qvui::SetTrayAvailability(true);
    // This shared_ptr serves as a scope guard: it calls its deleter even though it holds a null
    // pointer, which a unique_ptr would not do. The forced tray setting is thus undone also when
    // an ASSERT leaves the test early.
    const std::shared_ptr<void> desktop(nullptr, [](void*) { qvui::SetTrayAvailability(std::nullopt); });
    qvtest::TempDir dir;
    CFGEApp app(dir.path(), 1);
    CMainFrame frame(app);
    frame.show();
    {
        // IDNO means hide: the window goes, but the program keeps running.
        qvsys::CScriptedMessageBoxes boxes({qvsys::IDNO});
        frame.close();
        EXPECT_EQ(1u, boxes.Count());
        EXPECT_FALSE(frame.isVisible());
        EXPECT_FALSE(frame.IsShutDown());
    }
    {
        // The window is still hidden from the block above, so this block looks only at whether
        // cancelling leaves the program running.
        qvsys::CScriptedMessageBoxes boxes({qvsys::IDCANCEL});
        frame.close();
        EXPECT_FALSE(frame.IsShutDown());
    }
    app.autostart.starthide = 1;
    {
        // No answer is scripted because none should be needed: with starthide set, closing hides
        // at once. The window is shown first so that its disappearance means something.
        qvsys::CScriptedMessageBoxes boxes;
        frame.show();
        frame.close();
        EXPECT_EQ(0u, boxes.Count());
        EXPECT_FALSE(frame.isVisible());
    }
}

// Without a tray, neither a hidden start nor "否" at the close leaves the bridge invisible:
// its windows are minimised, and a second start brings them back.
TEST(MainFrame, WithoutATrayHidingMinimisesAndASecondStartRestores)
{
    qvui::SetTrayAvailability(false);
    const std::shared_ptr<void> desktop(nullptr, [](void*) { qvui::SetTrayAvailability(std::nullopt); });
    qvfgtest::AppFixture f;
    f.app->settings.localListenPort = FreeTcpPort();
    f.app->settings.localSearchPort = qvfgtest::FreeUdpPort();
    f.app->autostart.starthide = 1;
    CMainFrame frame(*f.app, static_cast<std::uint16_t>(qvfgtest::FreeUdpPort()));
    frame.SetLogonRunner([](CFGEApp&, QWidget*) { return true; });
    // The frame is shown normally before StartUp, so its minimised state afterwards is the work of
    // the hidden start.
    frame.show();
    ASSERT_EQ(0, frame.StartUp());
    EXPECT_TRUE(frame.isVisible());
    EXPECT_TRUE(frame.isMinimized());
    ASSERT_TRUE(frame.SearchWindow());
    EXPECT_TRUE(frame.SearchWindow()->isVisible());
    EXPECT_TRUE(frame.SearchWindow()->isMinimized());

    // Does what a second start would do: finds the running window by the name made from the
    // program folder and tag, then brings it to the front. A failed ASSERT in here leaves only the
    // lambda, not the test.
    const auto bringBack = [&] {
        const qvsys::WindowId first =
            qvsys::CWindowRegistry::FindWindow(qvsys::MainWndPropName(f.app->ExeFolder(), qvsys::kTagFieldGate));
        ASSERT_NE(0u, first);
        ASSERT_TRUE(qvsys::CWindowRegistry::BringToFront(first));
        ASSERT_TRUE(qvtest::WaitFor([&] { return !frame.isMinimized(); }));
        EXPECT_FALSE(frame.SearchWindow()->isMinimized());
    };
    bringBack();

    // With the flag cleared, closing asks again, and the answer "否" takes the other way into the
    // minimised state.
    f.app->autostart.starthide = 0;
    {
        qvsys::CScriptedMessageBoxes boxes({qvsys::IDNO});
        frame.close();
        EXPECT_EQ(1u, boxes.Count());
        EXPECT_EQ("您是要退出软件,还是隐藏运行? \r\n选'是' 将退出软件,选'否' 将隐藏在托盘运行", boxes.LastText());
    }
    EXPECT_TRUE(frame.isVisible());
    EXPECT_TRUE(frame.isMinimized());
    EXPECT_FALSE(frame.IsShutDown());
    bringBack();
    frame.Shutdown();
}

// A relay logging faster than the window drains: every line reaches the watchdog, in
// order, and the pane ends as it would line by line (emptied each time it passes 1024).
TEST(MainFrame, LogBurstReachesPaneAndWatchdogWhole)
{
    qvpeers::CFakeWatchdog dog;
    ASSERT_TRUE(dog.Start());
    qvtest::TempDir dir;
    CFGEApp app(dir.path(), static_cast<std::uint16_t>(dog.Port()));
    CMainFrame frame(app);
    // Only the watchdog link is started, not the whole frame, so that start-up messages don't
    // disturb the line counts below.
    app.daemon.Start();
    for (int i = 0; i < 100; ++i)
        app.AddLog(0, "RxHub", "first " + std::to_string(i));
    // The first 100 lines are drained before the burst, which gives it a known starting point in
    // the pane.
    ASSERT_TRUE(qvtest::WaitFor([&] { return frame.OutputLines().size() == 100; }));
    constexpr int kLines = 2500;
    std::thread relay([&] {
        for (int i = 0; i < kLines; ++i)
            app.AddLog(0, "127.0.0.1:5000", "上行数据:Len=" + std::to_string(i));
    });
    // This thread processes no events while it waits in join, so whatever the window handles
    // through events has to catch up afterwards.
    relay.join();
    const auto texts = [&] {
        std::vector<std::string> out;
        for (const auto& line : dog.LogLines())
            out.push_back(line.text);
        return out;
    };
    ASSERT_TRUE(qvtest::WaitFor([&] { return texts().size() == 100 + kLines; }));
    const auto got = texts();
    // The first 100 entries are the earlier lines, so line i of the burst stands at 100 + i.
    for (int i = 0; i < kLines; ++i)
        ASSERT_EQ("上行数据:Len=" + std::to_string(i), got[100 + static_cast<std::size_t>(i)]);
    const auto pane = frame.OutputLines();
    // The line that would be number 1025 empties the pane, so the count runs modulo 1025. Here
    // 2600 % 1025 = 550 lines remain, from Len=1950 at the front to Len=2499 at the back.
    ASSERT_EQ(static_cast<std::size_t>((100 + kLines) % (CMainFrame::kMaxLines + 1)), pane.size());
    EXPECT_NE(std::string::npos, pane.back().find("127.0.0.1:5000 上行数据:Len=" + std::to_string(kLines - 1)));
    EXPECT_NE(std::string::npos, pane.front().find("上行数据:Len=" + std::to_string(kLines - static_cast<int>(pane.size()))));
    app.daemon.Stop();
}

// Where no window manager maximises it, the main window keeps the size it was made with:
// its size hint (within the screen), its controls whole and several lines of the tree and the
// output pane, in the usual font and in a larger one.
TEST(MainFrame, OpensWholeWithoutAWindowManager)
{
    for (int points : {0, 14}) {
        // Declared before the frame, the font outlives it, so the frame is built, laid out and
        // destroyed under one font. For 0 points no font is set and the usual one applies.
        std::unique_ptr<qvtest::CScopedAppFont> font;
        if (points)
            font = std::make_unique<qvtest::CScopedAppFont>(points);
        qvfgtest::AppFixture f;
        CMainFrame frame(*f.app, static_cast<std::uint16_t>(qvfgtest::FreeUdpPort()));
        frame.show();
        QApplication::processEvents();
        // boundedTo takes the smaller value in each direction: a hint of 1200 x 700 on a screen
        // with 1024 x 768 available becomes 1024 x 700.
        const QSize hint = frame.sizeHint().boundedTo(frame.screen()->availableGeometry().size());
        EXPECT_GE(frame.width(), hint.width()) << points;
        EXPECT_GE(frame.height(), hint.height()) << points;
        EXPECT_GE(frame.width(), frame.minimumSizeHint().width()) << points;
        EXPECT_GE(frame.height(), frame.minimumSizeHint().height()) << points;
        // Comparing with an empty list, rather than testing for emptiness, makes a failure print
        // the controls concerned.
        EXPECT_EQ(qvtest::CutControls(frame), std::vector<std::string>{}) << points;
        // The limits below are multiples of each widget's own font metrics, so they grow with the
        // larger font. They are held against the viewport, which leaves out frames, headers and
        // scroll bars.
        const int line = frame.Tree()->fontMetrics().height();
        EXPECT_GE(frame.Tree()->viewport()->height(), 8 * line) << points;
        EXPECT_GE(frame.Tree()->viewport()->width(), 20 * frame.Tree()->fontMetrics().averageCharWidth()) << points;
        EXPECT_GE(frame.OutputPane()->viewport()->height(), 8 * line) << points;
        EXPECT_GE(frame.OutputPane()->viewport()->width(),
                  frame.OutputPane()->fontMetrics().horizontalAdvance(QString(60, QLatin1Char('0'))))
            << points;
        frame.hide();
    }
}
