// The port-mapping program's windows torn down every way a user ends them: each channel
// kind's settings dialog, run window and document window, the server monitor and the about
// box, closed by their own close, the area's close, the channel's deletion and the program's
// exit, in two orders. ./test.sh --sanitize runs it under ASan and UBSan.
#include "porthub/channels/ChannelKinds.h"
#include "porthub/channels/monitor/PServerListCtrl.h"
#include "porthub/channels/monitor/PServerLoginWnd.h"
#include "porthub/channels/monitor/PServerMonitorWnd.h"
#include "common/sys/WindowRegistry.h"
#include "porthub/core/shell/tests/PortHubAppFixture.h"
#include "porthub/core/model/ChannelRunWnd.h"
#include "porthub/core/model/ModuleMgr.h"
#include "porthub/core/shell/MainPanelNavi.h"
#include "porthub/core/shell/ModuleDoc.h"
#include "porthub/core/shell/ModuleFrame.h"
#include "porthub/core/shell/ModuleMultiDocTemplate.h"
#include "tests/support/DialogEnd.h"

#include <QCoreApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMdiArea>
#include <QPointer>
#include <QTreeWidgetItem>

#include <set>
#include <typeinfo>

namespace qvporthub {
namespace {

using qvtest::WaitFor;

class PortHubTeardown : public PortHubAppTest {
protected:
    void SetUp() override
    {
        RegisterChannelKinds();
        PortHubAppTest::SetUp();
    }
    void TearDown() override
    {
        m_runner.reset();
        PortHubAppTest::TearDown();
    }

    // Modal dialogs run for real and end on their first turn: while m_accept holds they are
    // taken as they are, otherwise closed by their close box or cancelled in turn.
    void StartWithDialogs()
    {
        // One programming server for the monitor, whose details open behind the access code.
        m_fake.SetProgHubXml(qvpeers::CFakePlatform::ProgHubXml({{"PS1", "127.0.0.1", "", "6182", "1"}}));
        ASSERT_TRUE(Start({}));
        m_runner.emplace([this](QDialog& dialog) -> int {
            if (dynamic_cast<CRMLogonDlg*>(&dialog) || dynamic_cast<CCVPortKindDlg*>(&dialog))
                return Answer(dialog);
            if (auto* login = dynamic_cast<CPServerLoginWnd*>(&dialog)) {
                login->CodeEdit()->setText(QString::fromLatin1(CPServerMonitorWnd::kDefaultAccessCode));
                QTimer::singleShot(0, login, [login] { login->accept(); });
                return login->exec();
            }
            m_dialogs.insert(typeid(dialog).name()); // the class made, not its Qt base
            using qvtest::EDialogEnd;
            const EDialogEnd how = m_accept ? EDialogEnd::Ok
                                            : (m_modalCount++ % 2 ? EDialogEnd::Cancel : EDialogEnd::CloseBox);
            return qvtest::ExecAndEnd(dialog, how);
        });
    }

    // One channel of every kind, each settings dialog shown and cancelled first; then every
    // run window and document window shown.
    std::vector<CModule*> ChannelOfEveryKind()
    {
        std::vector<CModule*> made;
        for (std::int32_t kind = 0; kind < kModuleKindCount; ++kind) {
            m_accept = false;
            EXPECT_EQ(Frame().CreateChannel(kind, 1), nullptr) << kind;
            m_accept = true;
            CModule* module = Frame().CreateChannel(kind, 1);
            EXPECT_NE(module, nullptr) << kind;
            if (module)
                made.push_back(module);
        }
        m_accept = false;
        for (CModule* module : made) {
            Frame().NaviPane()->OnDoubleClick(CMainPanelNavi::ItemOf(*module));
            EXPECT_NE(m_app->m_pDocTemplate->OpenModuleWindow(0, module, true), nullptr);
        }
        Frame().RunCommand(CMainFrame::ID_SERVER_STATE);
        CPServerMonitorWnd* monitor = PortHubApp().m_pServerMonitor;
        monitor->OnCommand(CPServerMonitorWnd::ID_MANAGE);
        EXPECT_TRUE(monitor->ManagementMode());
        monitor->List()->topLevelItem(0)->setSelected(true);
        monitor->OnListDoubleClick(); // the server's details
        Frame().RunCommand(CMainFrame::ID_APP_ABOUT);
        QCoreApplication::processEvents();
        return made;
    }
    static QWidget* RunWindow(CModule& module) { return dynamic_cast<QWidget*>(module.RunWnd()); }
    void DeleteChannel(CModule& module)
    {
        CMainPanelNavi* navi = Frame().NaviPane();
        navi->SetCurrentItem(CMainPanelNavi::ItemOf(module));
        navi->OnCommand(CMainPanelNavi::kCmdDelete);
    }
    static void Drain()
    {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    std::optional<CScopedModalRunner> m_runner;
    bool m_accept = false;
    int m_modalCount = 0;
    std::set<std::string> m_dialogs;
};

// Windows closed by their own close boxes one kind after another, two channels deleted with
// their windows open, the rest left to the platform's exit request.
TEST_F(PortHubTeardown, OwnCloseBoxesThenDeletionThenExitRequest)
{
    StartWithDialogs();
    std::vector<CModule*> modules = ChannelOfEveryKind();
    ASSERT_EQ(modules.size(), static_cast<std::size_t>(kModuleKindCount));
    EXPECT_GE(m_dialogs.size(), 7u);
    for (std::size_t i = 0; i < 4; ++i) {
        if (QWidget* run = RunWindow(*modules[i]))
            run->close();
        if (CModuleDoc* doc = modules[i]->m_pDoc)
            if (doc->m_pFrame)
                doc->m_pFrame->close();
        Drain();
    }
    DeleteChannel(*modules[4]);
    DeleteChannel(*modules[5]);
    Drain();
    PortHubApp().m_pServerMonitor->close();
    ASSERT_TRUE(qvsys::CWindowRegistry::PostToWindow(
        qvsys::CWindowRegistry::FindWindow(m_app->m_strMainWndProp), qvsys::WM_PATCHER_EXIT_REQUEST));
    ASSERT_TRUE(WaitFor([&] { return m_app->IsShutDown(); }));
    m_app.reset();
}

// The reverse order: the monitor first, the document windows through the area's close-all,
// the run windows from the last kind back, and the frame's own close with windows open.
TEST_F(PortHubTeardown, AreaCloseAllReverseOrderThenTheFramesClose)
{
    StartWithDialogs();
    std::vector<CModule*> modules = ChannelOfEveryKind();
    ASSERT_FALSE(modules.empty());
    PortHubApp().m_pServerMonitor->close();
    m_app->m_pDocTemplate->Area()->closeAllSubWindows();
    Drain();
    EXPECT_EQ(m_app->m_pDocTemplate->DocumentCount(), 0u);
    for (auto it = modules.rbegin(); it != modules.rend(); ++it)
        if (QWidget* run = RunWindow(**it); run && it - modules.rbegin() < 4)
            run->close();
    // Open again, deleted in the reverse order, then the frame closes on the rest.
    for (CModule* module : modules)
        m_app->m_pDocTemplate->OpenModuleWindow(0, module, true);
    DeleteChannel(*modules.back());
    m_boxes.Reply(qvsys::IDYES);
    Frame().close();
    EXPECT_TRUE(m_app->IsShutDown());
    m_app.reset();
}

} // namespace
} // namespace qvporthub
