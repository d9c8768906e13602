// The bridge's windows ended every way a user or its peers end them: the search window by its
// close box, the frame by its close box, its tray exit and the updater's exit request, also
// while the search window's device dialog is open. ./test.sh --sanitize runs it under ASan.
#include <gtest/gtest.h>

#include "common/sys/ScriptedMessageBoxes.h"
#include "common/sys/WindowRegistry.h"
#include "fieldgate/bridge/SearchDeviceList.h"
#include "fieldgate/shell/MainFrame.h"
#include "fieldgate/shell/SearchDlg.h"
#include "ShellFixture.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>

#include <string>

using namespace qvfieldgate;

namespace {

enum class EExit { CloseBox, TrayExit, UpdaterRequest };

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
        } else {
            frame->OnMessage(qvsys::WM_PATCHER_EXIT_REQUEST, 0, 0);
        }
    }
};

const EExit kExits[] = {EExit::CloseBox, EExit::TrayExit, EExit::UpdaterRequest};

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

// One exit per test: an exit ends every event loop of the process for good.
class FieldGateModalExit : public ::testing::TestWithParam<EExit> {};

TEST_P(FieldGateModalExit, ExitWhileTheDeviceDialogIsOpen)
{
    Bridge b;
    QPointer<CSearchDlg> search = b.frame->SearchWindow();
    ASSERT_FALSE(search.isNull());
    bool dialogSeen = false;
    // The exit comes while the dialog's own loop runs, as the updater's request would.
    QTimer::singleShot(0, b.frame.get(), [&] {
        dialogSeen = qobject_cast<QDialog*>(QApplication::activeModalWidget()) != nullptr;
        b.Exit(GetParam());
    });
    search->OnCommand(CSearchDlg::kCmdProperties, 0);
    EXPECT_TRUE(dialogSeen);
    // The dialog was ended; the exit runs once the code that opened it has returned.
    EXPECT_FALSE(search.isNull());
    ASSERT_TRUE(qvtest::WaitFor([&] { return b.frame->IsShutDown(); }));
    EXPECT_TRUE(search.isNull());
    b.frame.reset();
}

INSTANTIATE_TEST_SUITE_P(EveryExit, FieldGateModalExit, ::testing::ValuesIn(kExits),
                         [](const ::testing::TestParamInfo<EExit>& info) {
                             return std::string(info.param == EExit::CloseBox   ? "CloseBox"
                                                : info.param == EExit::TrayExit ? "TrayExit"
                                                                                : "UpdaterRequest");
                         });

} // namespace
