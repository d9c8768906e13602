// The program ended every way it can be while a question, dialog or right-click menu of one of
// its windows waits in its own loop: the question is taken down as its cancel (a menu with no
// entry chosen), and the program ends from the outer loop as on any exit. ./test.sh --sanitize
// runs it under ASan and UBSan.
#include "porthub/channels/ChannelKinds.h"
#include "porthub/channels/frame/RunWndBase.h"
#include "common/sys/WindowRegistry.h"
#include "common/ui/QtMessageBoxes.h"
#include "common/ui/StopSignals.h"
#include "porthub/core/shell/tests/PortHubAppFixture.h"
#include "porthub/core/model/ModuleMgr.h"
#include "porthub/core/shell/MainPanelNavi.h"
#include "porthub/core/shell/MainPanelNaviTreeCtrl.h"
#include "porthub/core/shell/ModuleMultiDocTemplate.h"
#include "porthub/core/shell/ModuleView.h"
#include "tests/support/QuestionWatch.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <csignal>
#include <unistd.h>

namespace qvporthub {
namespace {

using qvtest::WaitFor;

enum class EWayOut { Sigterm, Sigint, QuitDatagram, UpdaterRequest };
enum class EQuestion { RunWndClose, ChannelSettings, FrameAbout, NaviMenu, ChannelViewMenu };

const char* Name(EWayOut way)
{
    switch (way) {
    case EWayOut::Sigterm: return "SIGTERM";
    case EWayOut::Sigint: return "SIGINT";
    case EWayOut::QuitDatagram: return "quit datagram";
    case EWayOut::UpdaterRequest: return "updater's exit request";
    }
    return "";
}

const char* Name(EQuestion question)
{
    switch (question) {
    case EQuestion::RunWndClose: return "run window's close question";
    case EQuestion::ChannelSettings: return "channel's settings dialog";
    case EQuestion::FrameAbout: return "frame's about box";
    case EQuestion::NaviMenu: return "channel list's right-click menu";
    case EQuestion::ChannelViewMenu: return "channel window's right-click menu";
    }
    return "";
}

class PortHubStopUnderQuestion : public PortHubAppTest {
protected:
    void SetUp() override
    {
        RegisterChannelKinds();
        PortHubAppTest::SetUp();
    }

    void TakeWayOut(EWayOut way, int daemonPort)
    {
        switch (way) {
        case EWayOut::Sigterm:
            ::kill(::getpid(), SIGTERM);
            break;
        case EWayOut::Sigint:
            ::kill(::getpid(), SIGINT);
            break;
        case EWayOut::QuitDatagram:
            SendUdp(daemonPort, "quitnow");
            break;
        case EWayOut::UpdaterRequest:
            qvsys::CWindowRegistry::PostToWindow(qvsys::CWindowRegistry::FindWindow(m_app->m_strMainWndProp),
                                                 qvsys::WM_PATCHER_EXIT_REQUEST);
            break;
        }
    }

    // Opens the question; returns once its loop has ended.
    void Ask(EQuestion question, CModule& module)
    {
        auto& wnd = dynamic_cast<CRunWndBase&>(*module.RunWnd());
        switch (question) {
        case EQuestion::RunWndClose:
            wnd.close();
            break;
        case EQuestion::ChannelSettings:
            wnd.OnCommand(IDC_SETTINGS);
            break;
        case EQuestion::FrameAbout:
            Frame().RunCommand(CMainFrame::ID_APP_ABOUT);
            break;
        case EQuestion::NaviMenu: {
            CMainPanelNavi& navi = *Frame().NaviPane();
            const QPoint at = navi.Tree()->visualItemRect(CMainPanelNavi::ItemOf(module)).center();
            navi.OnContextMenu(at, navi.Tree()->viewport()->mapToGlobal(at));
            break;
        }
        case EQuestion::ChannelViewMenu: {
            // The channel's document window, as the program's window menu opens it.
            ASSERT_NE(m_app->m_pDocTemplate->OpenModuleWindow(0, &module, true), nullptr);
            ASSERT_NE(module.m_pView, nullptr);
            QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5), module.m_pView->mapToGlobal(QPoint(5, 5)));
            QApplication::sendEvent(module.m_pView, &click);
            break;
        }
        }
    }
};

TEST_F(PortHubStopUnderQuestion, EveryWayOutTakesTheOpenQuestionDownAndEndsTheProgram)
{
    for (EWayOut way : {EWayOut::Sigterm, EWayOut::Sigint, EWayOut::QuitDatagram, EWayOut::UpdaterRequest}) {
        for (EQuestion question : {EQuestion::RunWndClose, EQuestion::ChannelSettings, EQuestion::FrameAbout,
                                   EQuestion::NaviMenu, EQuestion::ChannelViewMenu}) {
            SCOPED_TRACE(std::string(Name(way)) + " under the " + Name(question));
            const int port = FreeUdpPort();
            WriteAutorun(port, CAutoRunning::EncodePassword(kPassword), kModuleTcpClient);
            const std::size_t ends = m_fake.OpRecordWrites("退出远程编程软件.").size();
            ASSERT_TRUE(Start({}));
            ASSERT_EQ(m_app->m_pModuleMgr->Count(), 1u);
            CModule* module = m_app->m_pModuleMgr->At(0);
            auto* wnd = dynamic_cast<CRunWndBase*>(module->RunWnd());
            ASSERT_NE(wnd, nullptr);
            ASSERT_TRUE(m_app->m_pDaemonLink->IsOpen());

            // Real boxes and dialogs, each with its own loop.
            const qvsys::MessageBoxHandler boxes = qvsys::SetMessageBoxHandler(&qvui::ShowQtMessageBox);
            const CScopedModalRunner dialogs([](QDialog& dialog) { return dialog.exec(); });
            const qvui::CStopSignalWatch stops([this] { m_app->EndOnSignal(); });

            qvtest::CQuestionWatch watch([&] { TakeWayOut(way, port); }, [this] { return m_app->IsShutDown(); });
            Ask(question, *module);

            EXPECT_TRUE(watch.Taken());
            EXPECT_FALSE(m_app->IsShutDown()) << "the exit waits until the code under the question has returned";
            EXPECT_TRUE(WaitFor([&] { return m_app->IsShutDown(); }));
            EXPECT_FALSE(watch.LeftOpen());
            EXPECT_EQ(qvtest::OpenQuestion(), nullptr);
            // As on any exit: the channel stopped, the record of the end sent.
            EXPECT_EQ(module->RunWnd(), nullptr);
            EXPECT_TRUE(m_fake.WaitUntil([&] { return m_fake.OpRecordWrites("退出远程编程软件.").size() > ends; }));
            watch.Stop();
            qvsys::SetMessageBoxHandler(boxes);
            Stop();
        }
    }
}

// The channel deleted from the pane while a question or dialog of its run window or a menu of
// its document's window waits: the question ends as its cancel, and the channel and its windows
// go once the window's code under it has returned.
TEST_F(PortHubStopUnderQuestion, AChannelDeletedWhileItsWindowAsksGoesAfterTheQuestion)
{
    for (EQuestion question : {EQuestion::RunWndClose, EQuestion::ChannelSettings, EQuestion::ChannelViewMenu}) {
        SCOPED_TRACE(Name(question));
        WriteAutorun(FreeUdpPort(), CAutoRunning::EncodePassword(kPassword), kModuleTcpClient);
        ASSERT_TRUE(Start({}));
        ASSERT_EQ(m_app->m_pModuleMgr->Count(), 1u);
        CModule* module = m_app->m_pModuleMgr->At(0);
        const std::uint32_t id = module->Id();
        const QPointer<CRunWndBase> wnd = dynamic_cast<CRunWndBase*>(module->RunWnd());
        ASSERT_FALSE(wnd.isNull());

        const qvsys::MessageBoxHandler boxes = qvsys::SetMessageBoxHandler(&qvui::ShowQtMessageBox);
        const CScopedModalRunner dialogs([](QDialog& dialog) { return dialog.exec(); });
        bool deleted = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (deleted || !qvtest::OpenQuestion())
                return;
            deleted = true;
            CMainPanelNavi& navi = *Frame().NaviPane();
            navi.SetCurrentItem(CMainPanelNavi::ItemOf(*module));
            navi.OnCommand(CMainPanelNavi::kCmdDelete);
        });
        poll.start(10);
        Ask(question, *module);

        EXPECT_TRUE(deleted);
        EXPECT_EQ(qvtest::OpenQuestion(), nullptr);
        EXPECT_TRUE(WaitFor([&] { return m_app->m_pModuleMgr->FindById(id) == nullptr; }));
        EXPECT_TRUE(wnd.isNull());
        EXPECT_FALSE(m_app->IsShutDown()) << "a deleted channel is no way out";
        poll.stop();
        qvsys::SetMessageBoxHandler(boxes);
        Stop();
    }
}

} // namespace
} // namespace qvporthub
