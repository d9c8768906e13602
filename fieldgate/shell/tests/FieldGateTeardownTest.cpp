// The bridge's windows ended every way a user or its peers end them: the search window by its
// close box, the frame by its close box, its tray exit, the updater's exit request and the stop
// signals, also while the search window's device dialog, a right-click menu of either window or
// the frame's close question is open.
// ./test.sh --sanitize runs it under ASan.
#include <gtest/gtest.h>

#include "common/sys/ScriptedMessageBoxes.h"
#include "common/sys/WindowRegistry.h"
#include "common/ui/QtMessageBoxes.h"
#include "common/ui/StopSignals.h"
#include "fieldgate/bridge/SearchDeviceList.h"
#include "fieldgate/shell/MainFrame.h"
#include "fieldgate/shell/SearchDlg.h"
#include "ShellFixture.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QTreeWidget>

#include <csignal>
#include <string>
#include <tuple>

#include <unistd.h>

using namespace qvfieldgate;

namespace {

enum class EExit { CloseBox, TrayExit, UpdaterRequest, Sigterm, Sigint };

struct Bridge {
    qvfgtest::AppFixture f;
    std::unique_ptr<CMainFrame> frame;

    Bridge()
    {
        f.app->settings.localListenPort = qvfgtest::FreePort(SOCK_STREAM);
        f.app->settings.localSearchPort = qvfgtest::FreeUdpPort();
        frame = std::make_unique<CMainFrame>(*f.app, static_cast<std::uint16_t>(qvfgtest::FreeUdpPort()));
        frame->SetLogonRunner([](CFGEApp&, QWidget*) { return true; });
        EXPECT_EQ(0, frame->StartUp());
        frame->show();
        f.app->searchList.Add(std::make_unique<CSearchDevice>());
    }
    void Exit(EExit how)
    {
        if (how == EExit::CloseBox) {
            qvsys::CScriptedMessageBoxes boxes({qvsys::IDYES});
            frame->close();
        } else if (how == EExit::TrayExit) {
            frame->OnCommand(CMainFrame::kCmdExit);
        } else if (how == EExit::UpdaterRequest) {
            frame->OnMessage(qvsys::WM_PATCHER_EXIT_REQUEST, 0, 0);
        } else {
            ::kill(::getpid(), how == EExit::Sigterm ? SIGTERM : SIGINT);
        }
    }
    // As the program's own watch ends it (its application object is not made here).
    qvui::CStopSignalWatch stops{[this] { frame->Shutdown(); }};
};

const EExit kExits[] = {EExit::CloseBox, EExit::TrayExit, EExit::UpdaterRequest};
// The signals arrive through the event loop: only where the test waits for the end.
const EExit kLoopExits[] = {EExit::CloseBox, EExit::TrayExit, EExit::UpdaterRequest, EExit::Sigterm, EExit::Sigint};

std::string ExitName(const ::testing::TestParamInfo<EExit>& info)
{
    switch (info.param) {
    case EExit::CloseBox: return "CloseBox";
    case EExit::TrayExit: return "TrayExit";
    case EExit::UpdaterRequest: return "UpdaterRequest";
    case EExit::Sigterm: return "Sigterm";
    case EExit::Sigint: return "Sigint";
    }
    return {};
}

TEST(FieldGateTeardown, ExitWithTheSearchWindowOpenOrClosedByItsCloseBox)
{
    for (EExit how : kExits)
        for (const bool searchClosedFirst : {true, false}) {
            Bridge b;
            QPointer<CSearchDlg> search = b.frame->SearchWindow();
            ASSERT_FALSE(search.isNull());
            if (searchClosedFirst)
                search->close();
            b.Exit(how);
            EXPECT_TRUE(b.frame->IsShutDown());
            EXPECT_TRUE(search.isNull());
            b.frame.reset();
        }
}

// What runs its own loop when the exit comes: the search window's device dialog, the search
// window's right-click menu on a device row, the frame's right-click menu on its tree.
enum class ELoop { DeviceDialog, SearchMenu, FrameMenu };

// Opens it; returns once its loop has ended.
void Open(ELoop loop, Bridge& b, CSearchDlg& search)
{
    if (loop == ELoop::DeviceDialog) {
        search.OnCommand(CSearchDlg::kCmdProperties, 0);
        return;
    }
    auto* tree = loop == ELoop::SearchMenu ? search.findChild<QTreeWidget*>() : b.frame->findChild<QTreeWidget*>();
    ASSERT_NE(tree, nullptr);
    // On the first row where there is one (the frame's tree always has its root).
    QTreeWidgetItem* first = tree->topLevelItem(0);
    emit tree->customContextMenuRequested(first ? tree->visualItemRect(first).center() : QPoint(5, 5));
}

// One exit per test: an exit ends every event loop of the process for good.
class FieldGateModalExit : public ::testing::TestWithParam<std::tuple<EExit, ELoop>> {};

TEST_P(FieldGateModalExit, ExitWhileADialogOrMenuIsOpen)
{
    const auto [how, loop] = GetParam();
    Bridge b;
    QPointer<CSearchDlg> search = b.frame->SearchWindow();
    ASSERT_FALSE(search.isNull());
    bool openSeen = false;
    // The exit comes while the dialog's or menu's own loop runs, as the updater's request would.
    QTimer::singleShot(0, b.frame.get(), [&, how = how, loop = loop] {
        openSeen = loop == ELoop::DeviceDialog ? qobject_cast<QDialog*>(QApplication::activeModalWidget()) != nullptr
                                               : qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr;
        b.Exit(how);
    });
    Open(loop, b, *search);
    EXPECT_TRUE(openSeen);
    // The dialog or menu was ended, no entry chosen; the exit runs once the code that opened it
    // has returned.
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_FALSE(b.frame->IsShutDown());
    EXPECT_FALSE(search.isNull());
    ASSERT_TRUE(qvtest::WaitFor([&] { return b.frame->IsShutDown(); }));
    EXPECT_TRUE(search.isNull());
    b.frame.reset();
}

std::string ModalExitName(const ::testing::TestParamInfo<std::tuple<EExit, ELoop>>& info)
{
    const char* loops[] = {"DeviceDialog", "SearchMenu", "FrameMenu"};
    return ExitName({std::get<0>(info.param), info.index}) + "Under" + loops[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(EveryExit, FieldGateModalExit,
                         ::testing::Combine(::testing::ValuesIn(kLoopExits),
                                            ::testing::Values(ELoop::DeviceDialog, ELoop::SearchMenu, ELoop::FrameMenu)),
                         ModalExitName);

// The frame's own question (quit or hide?) open when another way out comes: the question
// ends as its cancel, the frame neither hides nor asks again, and the bridge ends.
class FieldGateQuestionExit : public ::testing::TestWithParam<EExit> {};

TEST_P(FieldGateQuestionExit, ExitWhileTheFramesCloseQuestionIsOpen)
{
    Bridge b;
    const qvsys::MessageBoxHandler boxes = qvsys::SetMessageBoxHandler(&qvui::ShowQtMessageBox);
    bool questionSeen = false;
    QTimer::singleShot(0, b.frame.get(), [&] {
        questionSeen = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr;
        b.Exit(GetParam());
    });
    b.frame->close();
    EXPECT_TRUE(questionSeen);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    ASSERT_TRUE(qvtest::WaitFor([&] { return b.frame->IsShutDown(); }));
    EXPECT_TRUE(b.frame->SearchWindow() == nullptr);
    qvsys::SetMessageBoxHandler(boxes);
    b.frame.reset();
}

INSTANTIATE_TEST_SUITE_P(EveryOtherExit, FieldGateQuestionExit,
                         ::testing::Values(EExit::TrayExit, EExit::UpdaterRequest, EExit::Sigterm, EExit::Sigint),
                         ExitName);

} // namespace
