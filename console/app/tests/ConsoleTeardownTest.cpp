// The console's windows torn down every way a user ends them, against the demo platform:
// each gateway's window with every page shown, every administration window and dialog of the
// menus and the navigator, closed by their own close, the area's close, the gateway's removal
// by the platform and the program's exit, in two orders, with replies still on their way.
// ./test.sh --sanitize runs it under ASan and UBSan; it passes there only without a report.
#include "console/app/tests/ConsoleAppFixture.h"
#include "console/devicewnd/BoxDoc.h"
#include "common/sys/WindowRegistry.h"
#include "console/devicewnd/BoxFormAPE.h"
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
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <set>
#include <typeinfo>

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

// The updater's exit request while a page's own dialog runs its loop with the page's code
// under it: the dialog ends first, and the window goes once that code has returned.
TEST_F(ConsoleTeardown, ExitRequestWhileAPageDialogIsOpen)
{
    StartDemo();
    CBoxDoc* doc = OpenGateway(kGateways[0]);
    ASSERT_NE(doc, nullptr);
    auto* events = dynamic_cast<CBoxFormAPE*>(doc->m_pTabView->Page(CBoxTabView::kTabAPE));
    ASSERT_NE(events, nullptr);
    bool dialogSeen = false;
    QTimer::singleShot(0, &Frame(), [&] {
        dialogSeen = QApplication::activeModalWidget() != nullptr;
        Frame().OnMessage(qvsys::WM_PATCHER_EXIT_REQUEST, 0, 0);
    });
    events->OnCommand(CBoxFormAPE::kIdExport); // its file dialog
    EXPECT_TRUE(dialogSeen);
    ASSERT_TRUE(qvtest::WaitFor([&] { return m_app->IsShutDown(); }));
    EXPECT_EQ(Frame().DocTemplate()->OpenCount(), 0u);
    m_app.reset();
}

// The platform drops a gateway while a dialog of a page of its window runs its loop (the
// events page's export file dialog, its query dialog): the dialog ends, and the window goes
// once the page's code under the dialog has returned.
TEST_F(ConsoleTeardown, RemovalWhileAPageDialogIsOpen)
{
    StartDemo();
    const std::pair<const char*, int> cases[] = {
        {kGateways[0], CBoxFormAPE::kIdExport},
        {kGateways[1], CBoxFormAPE::kIdQuery},
    };
    for (const auto& [sn, command] : cases) {
        SCOPED_TRACE(sn);
        CBoxDoc* doc = OpenGateway(sn);
        ASSERT_NE(doc, nullptr);
        QPointer<CBoxFormAPE> events = dynamic_cast<CBoxFormAPE*>(doc->m_pTabView->Page(CBoxTabView::kTabAPE));
        ASSERT_FALSE(events.isNull());
        bool dialogSeen = false;
        // Only asked from inside the dialog's loop: the removal then arrives in that loop, as
        // it would from the platform, with no wait of the test's own spinning on top of it.
        QTimer::singleShot(0, &Frame(), [&, sn = std::string(sn)] {
            dialogSeen = QApplication::activeModalWidget() != nullptr;
            AskRemoval(sn);
        });
        events->OnCommand(command);
        EXPECT_TRUE(dialogSeen);
        EXPECT_EQ(App().m_pXDb->FindBox(sn), nullptr);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_EQ(Frame().DocTemplate()->OpenCount(), 0u);
        ASSERT_TRUE(qvtest::WaitFor([&] { return events.isNull(); }));
    }
    SettleReplies();
    m_app.reset();
}

} // namespace
