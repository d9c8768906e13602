// The console's windows torn down every way a user ends them, against the demo platform:
// each gateway's window with every page shown, every administration window and dialog of the
// menus and the navigator, closed by their own close, the area's close, the gateway's removal
// by the platform and the program's exit, in two orders, with replies still on their way, and
// while a page's dialog or right-click menu runs its loop.
// ./test.sh --sanitize runs it under ASan and UBSan; it passes there only without a report.
#include "console/app/tests/ConsoleAppFixture.h"
#include "console/devicewnd/BoxDoc.h"
#include "common/sys/WindowRegistry.h"
#include "common/ui/StopSignals.h"
#include "console/devicewnd/BoxFormAPE.h"
#include "console/devicewnd/BoxFormDb.h"
#include "console/devicewnd/BoxFormDbSensor.h"
#include "console/devicewnd/BoxFormSOE.h"
#include "console/devicewnd/BoxTabView.h"
#include "console/devicewnd/ModuleMultiDocTemplate.h"
#include "console/devicewnd/tests/VisitPages.h"
#include "console/platform/RMDispatcherWnd.h"
#include "console/shell/RMClientView.h"
#include "testpeers/FakeDemo.h"
#include "tests/support/DialogEnd.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <typeinfo>

#include <unistd.h>

using namespace qvconsole_apptest;

namespace {

const char* const kGateways[] = {"QV10010001", "QV10010002", "QV10010003"};

// Every window of the menus that stays open beside the frame.
const int kFleetCommands[] = {
    CMainFrame::ID_BOXCFG_APATCH, CMainFrame::ID_HPCONFIG,       CMainFrame::ID_FW_APATCH,
    CMainFrame::ID_TASK_BPATCH,   CMainFrame::ID_UX_RECORDS,     CMainFrame::ID_BOXES_EXPORT,
    CMainFrame::ID_BOXES_RXST,    CMainFrame::ID_BOXES_PROJECT,  CMainFrame::ID_MONITOR_CLIENT,
    CMainFrame::ID_MONITOR_TESTBOX, CMainFrame::ID_BLACKLIST,
};
// The modal dialogs of the menus, with the rights that enable each.
const std::pair<int, std::uint32_t> kDialogCommands[] = {
    {CMainFrame::ID_APP_OPTIONS, 3},      {CMainFrame::ID_EXIT_OPTIONS, 3},
    {CMainFrame::ID_APP_ABOUT, 3},        {CMainFrame::ID_ASX_ENT_CFG, 2},
    {CMainFrame::ID_ASX_USER_CFG, 3},     {CMainFrame::ID_ASX_ROOT_MGR, 3},
    {CMainFrame::ID_ASX_USER_MGR, 3},     {CMainFrame::ID_ASX_ROOT_ASSIGN, 3},
    {CMainFrame::ID_ASX_ROOT_ASSIGNED, 3}, {CMainFrame::ID_ASX_SHARE_MGR, 2},
    {CMainFrame::ID_ASX_LOG, 3},
};
// The navigator's commands on a gateway that open a window or a dialog.
const int kNaviCommands[] = {
    CMainPanelNavi::kCmdConfig, CMainPanelNavi::kCmdStateChange, CMainPanelNavi::kCmdMaintenance,
    CMainPanelNavi::kCmdAutoUpgrade, CMainPanelNavi::kCmdRootAssign,
};

class ConsoleTeardown : public ConsoleApp {
protected:
    void StartDemo()
    {
        qvpeers::ScriptDemoPlatform(m_fake);
        Start();
        for (const char* sn : kGateways)
            ASSERT_TRUE(qvtest::WaitFor([&] { return Leaf(sn) != nullptr; })) << sn;
        App().m_nExitRemember = 1; // the frame's close ends the program, no question
        App().m_nExitType = 0;
        // Modal dialogs run for real and close on their first turn, each a different way,
        // so that what they asked the platform for is answered after they are gone.
        m_runner.emplace([this](QDialog& dialog) -> int {
            m_dialogs.insert(typeid(dialog).name()); // the class made, not its Qt base
            return qvtest::ExecAndEnd(dialog, static_cast<qvtest::EDialogEnd>(m_modalCount++ % 3));
        });
    }

    CBoxDoc* OpenGateway(const char* sn)
    {
        Frame().NaviPane()->OnDoubleClick(Leaf(sn));
        CXBox* box = App().m_pXDb->FindBox(sn);
        CBoxDoc* doc = box ? Frame().DocTemplate()->FindDoc(*box) : nullptr;
        EXPECT_NE(doc, nullptr) << sn;
        if (doc)
            qvtest::VisitEveryPage(*doc);
        return doc;
    }
    // The edge application's console window: a window of its own that a page owns.
    static void OpenAppConsole(CBoxDoc& doc) { EXPECT_NE(OpenFirstAppConsole(*doc.m_pTabView), nullptr); }
    // A query whose answer is still on its way when the window closes.
    static void AskSoe(CBoxDoc& doc)
    {
        auto* soe = dynamic_cast<CBoxFormSOE*>(doc.m_pTabView->Page(CBoxTabView::kTabSOE));
        ASSERT_NE(soe, nullptr);
        soe->OnCommand(CBoxFormSOE::kIdQuery);
    }
    void OpenFleetWindows(bool reversed)
    {
        std::vector<int> ids(std::begin(kFleetCommands), std::end(kFleetCommands));
        if (reversed)
            std::reverse(ids.begin(), ids.end());
        App().m_dwRights = 3;
        Frame().UpdateCommandStates();
        for (int id : ids)
            Frame().RunCommand(id);
        Frame().RunCommand(CMainFrame::ID_TRAY_LINK_WND);
    }
    void RunDialogs(bool reversed)
    {
        std::vector<std::pair<int, std::uint32_t>> cases(std::begin(kDialogCommands), std::end(kDialogCommands));
        if (reversed)
            std::reverse(cases.begin(), cases.end());
        for (const auto& [id, rights] : cases) {
            App().m_dwRights = rights;
            Frame().UpdateCommandStates();
            Frame().RunCommand(id);
        }
        App().m_dwRights = 3;
        Frame().UpdateCommandStates();
    }
    void RunNaviCommands(CXBox& box)
    {
        for (int id : kNaviCommands)
            if (Frame().CanRun(id))
                Frame().Run(id, box);
    }
    // Visible top-level windows of the program other than the frame.
    std::vector<QPointer<QWidget>> OpenWindows()
    {
        std::vector<QPointer<QWidget>> open;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w != &Frame())
                open.emplace_back(w);
        return open;
    }
    // The link handles frames in order: once the answer to a later request is in, every
    // answer before it was handled too. The platform renames a gateway and the box list shows it.
    void SettleReplies()
    {
        auto gateways = m_fake.Gateways();
        ASSERT_FALSE(gateways.empty());
        const std::string desc = "settle " + std::to_string(++m_settles);
        gateways.front().desc = desc;
        const std::string sn = gateways.front().sn;
        m_fake.SetGateways(gateways);
        m_app->m_pRMClient->RequestBoxList();
        ASSERT_TRUE(qvtest::WaitFor([&] {
            const CXBox* box = App().m_pXDb->FindBox(sn);
            return box && box->m_strDesc == desc;
        }));
    }
    // The platform drops a gateway: the next box list closes its window and everything the
    // gateway owns before the gateway goes.
    // The platform's next box list leaves the gateway out; the console asks for it now.
    void AskRemoval(const std::string& sn)
    {
        auto gateways = m_fake.Gateways();
        std::erase_if(gateways, [&](const auto& g) { return g.sn == sn; });
        m_fake.SetGateways(gateways);
        m_app->m_pRMClient->RequestBoxList();
    }
    void RemoveGateway(const std::string& sn)
    {
        AskRemoval(sn);
        ASSERT_TRUE(qvtest::WaitFor([&] { return App().m_pXDb->FindBox(sn) == nullptr; })) << sn;
    }

    void TearDown() override
    {
        m_app.reset();
        m_runner.reset();
        ConsoleApp::TearDown();
    }

    std::optional<CScopedModalRunner> m_runner;
    int m_modalCount = 0;
    int m_settles = 0;
    std::set<std::string> m_dialogs;
};

// Gateway windows first, then the administration; closed by their own close boxes one by
// one, a gateway removed by the platform with its windows open, the rest left to the exit.
TEST_F(ConsoleTeardown, OwnCloseBoxesThenRemovalThenExit)
{
    StartDemo();
    std::vector<CBoxDoc*> docs;
    for (const char* sn : kGateways)
        docs.push_back(OpenGateway(sn));
    ASSERT_EQ(Frame().DocTemplate()->OpenCount(), 3u);
    OpenAppConsole(*docs[0]);
    for (const char* sn : kGateways)
        RunNaviCommands(*App().m_pXDb->FindBox(sn));
    OpenFleetWindows(false);
    RunDialogs(false);
    EXPECT_GE(m_dialogs.size(), 10u);

    // The first gateway's window by its own close box, an answer on its way to two pages.
    AskSoe(*docs[0]);
    QPointer<QMdiSubWindow> sub = Frame().DocTemplate()->SubWindow(*docs[0]);
    sub->close();
    EXPECT_EQ(Frame().DocTemplate()->OpenCount(), 2u);
    // Every other window by its own close, in the order it opened.
    for (const QPointer<QWidget>& w : OpenWindows())
        if (w)
            w->close();
    SettleReplies();
    EXPECT_TRUE(sub.isNull());

    // The second gateway goes at the platform's word with its window and its own windows open.
    AskSoe(*docs[1]);
    RunNaviCommands(*App().m_pXDb->FindBox(kGateways[1]));
    RemoveGateway(kGateways[1]);
    EXPECT_EQ(Frame().DocTemplate()->OpenCount(), 1u);
    SettleReplies();

    // The exit with a gateway window, an answer for it and the administration windows open.
    AskSoe(*docs[2]);
    OpenFleetWindows(true);
    Frame().RunCommand(CMainFrame::ID_TRAY_EXIT);
    m_app.reset();
}

// The administration first, then the gateways; the windows closed in the reverse order, the
// gateway windows through the area's close and close-all, the frame's own close at the end
// with windows open and answers on their way.
TEST_F(ConsoleTeardown, AreaCloseReverseOrderThenTheFramesClose)
{
    StartDemo();
    OpenFleetWindows(true);
    RunDialogs(true);
    std::vector<CBoxDoc*> docs;
    for (const char* sn : kGateways) {
        RunNaviCommands(*App().m_pXDb->FindBox(sn));
        docs.push_back(OpenGateway(sn));
    }
    OpenAppConsole(*docs[2]);
    std::vector<QPointer<QWidget>> open = OpenWindows();
    std::reverse(open.begin(), open.end());
    for (const QPointer<QWidget>& w : open)
        if (w)
            w->close();

    QMdiArea* area = Frame().DocTemplate()->SubWindow(*docs[2])->mdiArea();
    ASSERT_NE(area, nullptr);
    AskSoe(*docs[2]);
    area->setActiveSubWindow(Frame().DocTemplate()->SubWindow(*docs[2]));
    area->closeActiveSubWindow();
    AskSoe(*docs[0]);
    AskSoe(*docs[1]);
    area->closeAllSubWindows();
    EXPECT_EQ(Frame().DocTemplate()->OpenCount(), 0u);
    SettleReplies();

    // Again, left open for the frame's own close.
    docs = {OpenGateway(kGateways[1]), OpenGateway(kGateways[0])};
    OpenAppConsole(*docs[0]);
    AskSoe(*docs[1]);
    OpenFleetWindows(false);
    Frame().close();
    EXPECT_TRUE(m_app->IsShutDown());
    m_app.reset();
}

// What runs its own loop over a page of a gateway's window, with the page's code under it:
// the events page's export file dialog, its query dialog, the 平台数据 page's right-click menu
// on a point's row.
enum class EPageLoop { ExportDialog, QueryDialog, PointMenu };

const char* Name(EPageLoop loop)
{
    switch (loop) {
    case EPageLoop::ExportDialog: return "ExportDialog";
    case EPageLoop::QueryDialog: return "QueryDialog";
    case EPageLoop::PointMenu: return "PointMenu";
    }
    return "";
}

// Opens it; returns once its loop has ended.
void OpenPageLoop(EPageLoop loop, CBoxDoc& doc)
{
    if (loop == EPageLoop::PointMenu) {
        auto* data = dynamic_cast<CBoxFormDb*>(doc.m_pTabView->Page(CBoxTabView::kTabDb));
        ASSERT_NE(data, nullptr);
        QTableView* list = data->SensorPage()->List();
        const QModelIndex first = list->model()->index(0, 0);
        emit list->customContextMenuRequested(first.isValid() ? list->visualRect(first).center() : QPoint(5, 5));
        return;
    }
    auto* events = dynamic_cast<CBoxFormAPE*>(doc.m_pTabView->Page(CBoxTabView::kTabAPE));
    ASSERT_NE(events, nullptr);
    events->OnCommand(loop == EPageLoop::ExportDialog ? CBoxFormAPE::kIdExport : CBoxFormAPE::kIdQuery);
}

// A page's loop is open: its dialog or its menu.
bool PageLoopOpen(EPageLoop loop)
{
    if (loop == EPageLoop::PointMenu)
        return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr;
    return QApplication::activeModalWidget() != nullptr;
}

// One exit per test: a console ended in this process does not start again in it.
class ConsolePageLoopExit : public ConsoleTeardown,
                            public ::testing::WithParamInterface<std::tuple<bool, EPageLoop>> {};

// The updater's exit request or a stop signal while a page's own dialog or menu runs its loop
// with the page's code under it: the dialog or menu ends first, and the window goes once that
// code has returned.
TEST_P(ConsolePageLoopExit, ExitWhileAPageDialogOrMenuIsOpen)
{
    const auto [signal, loop] = GetParam();
    StartDemo();
    CBoxDoc* doc = OpenGateway(kGateways[0]);
    ASSERT_NE(doc, nullptr);
    const qvui::CStopSignalWatch stops([this] { m_app->EndOnSignal(); });
    bool openSeen = false;
    QTimer::singleShot(0, &Frame(), [&, signal = signal, loop = loop] {
        openSeen = PageLoopOpen(loop);
        if (signal)
            ::kill(::getpid(), SIGTERM);
        else
            Frame().OnMessage(qvsys::WM_PATCHER_EXIT_REQUEST, 0, 0);
    });
    OpenPageLoop(loop, *doc);
    EXPECT_TRUE(openSeen);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_FALSE(m_app->IsShutDown()) << "the exit waits until the page's code has returned";
    ASSERT_TRUE(qvtest::WaitFor([&] { return m_app->IsShutDown(); }));
    EXPECT_EQ(Frame().DocTemplate()->OpenCount(), 0u);
    m_app.reset();
}

std::string PageLoopExitName(const ::testing::TestParamInfo<std::tuple<bool, EPageLoop>>& info)
{
    return std::string(std::get<0>(info.param) ? "Sigterm" : "UpdaterRequest") + "Under" +
           Name(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(EveryPageLoop, ConsolePageLoopExit,
                         ::testing::Combine(::testing::Bool(),
                                            ::testing::Values(EPageLoop::ExportDialog, EPageLoop::PointMenu)),
                         PageLoopExitName);

class ConsolePageLoopRemoval : public ConsoleTeardown, public ::testing::WithParamInterface<EPageLoop> {};

// The platform drops a gateway while a dialog or menu of a page of its window runs its loop:
// the dialog or menu ends, and the window goes once the page's code under it has returned.
TEST_P(ConsolePageLoopRemoval, RemovalWhileAPageDialogOrMenuIsOpen)
{
    const EPageLoop loop = GetParam();
    const std::string sn = kGateways[0];
    StartDemo();
    CBoxDoc* doc = OpenGateway(sn.c_str());
    ASSERT_NE(doc, nullptr);
    QPointer<QWidget> pages = doc->m_pTabView;
    bool openSeen = false;
    // Only asked from inside the loop: the removal then arrives in that loop, as it would from
    // the platform, with no wait of the test's own spinning on top of it.
    QTimer::singleShot(0, &Frame(), [&] {
        openSeen = PageLoopOpen(loop);
        AskRemoval(sn);
    });
    OpenPageLoop(loop, *doc);
    EXPECT_TRUE(openSeen);
    EXPECT_EQ(App().m_pXDb->FindBox(sn), nullptr);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(Frame().DocTemplate()->OpenCount(), 0u);
    ASSERT_TRUE(qvtest::WaitFor([&] { return pages.isNull(); }));
    SettleReplies();
    m_app.reset();
}

INSTANTIATE_TEST_SUITE_P(EveryPageLoop, ConsolePageLoopRemoval,
                         ::testing::Values(EPageLoop::ExportDialog, EPageLoop::QueryDialog, EPageLoop::PointMenu),
                         [](const ::testing::TestParamInfo<EPageLoop>& info) { return std::string(Name(info.param)); });

} // namespace
