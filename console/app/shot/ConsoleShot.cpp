// qv_console_shot SCENE FILE.png [PORT PASSWORD]: runs the console in this process against
// the simulated platform, brings it into the state a scene names and saves a picture.
// Without PORT the platform runs in this process; the history scene needs one started by
// the caller with its history database (qv_fakeplatform --influx).
// Run under Xvfb by scripts/screenshots.sh; the README shows the pictures.
#include "console/devicewnd/BoxDoc.h"
#include "console/devicewnd/BoxEzAppConsoleWnd.h"
#include "console/devicewnd/BoxFormEzApp.h"
#include "console/devicewnd/BoxFormSOE.h"
#include "console/devicewnd/EzApp.h"
#include "console/devicewnd/BoxFormUDb.h"
#include "console/devicewnd/BoxFormUDbTagReport.h"
#include "console/devicewnd/BoxTabView.h"
#include "console/devicewnd/ModuleMultiDocTemplate.h"
#include "console/fleet/DlgMinitorRM.h"
#include "console/model/XDb.h"
#include "console/shell/MainFrame.h"
#include "common/ui/ModalRunner.h"
#include "common/ui/WindowFit.h"
#include "console/shell/RMLogonDlg.h"
#include "console/shell/VQApp.h"
#include "testpeers/FakePlatform.h"
#include "testpeers/FakeDemo.h"

#include <QApplication>
#include <QEventLoop>
#include <QPixmap>
#include <QScreen>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace fs = std::filesystem;
using namespace qvconsole;
using namespace qvui;

// The history query dialog scene (HistoryShot.cpp).
int ShotHistory(CMainFrame& frame, const std::filesystem::path& out);

namespace {

constexpr const char* kPassword = "shot";

void Settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char** argv)
{
    const std::string scene = argc == 3 || argc == 5 ? argv[1] : "";
    if (scene != "console" && scene != "device" && scene != "platform" && scene != "apps" && scene != "soe" &&
        scene != "monitor" && scene != "history") {
        std::fprintf(stderr,
                     "usage: qv_console_shot console|device|platform|apps|soe|monitor|history FILE.png [PORT PASSWORD]\n");
        return 2;
    }
    if (scene == "history" && argc != 5) {
        std::fprintf(stderr, "qv_console_shot: the history scene needs the PORT and PASSWORD of a "
                             "qv_fakeplatform started with --influx\n");
        return 2;
    }
    const fs::path out = fs::absolute(argv[2]);
    QApplication qapp(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    qvui::InstallWindowFit(); // as the program does

    const fs::path dir = fs::temp_directory_path() / ("qv_console_shot." + std::to_string(::getpid()));
    fs::create_directories(dir / "rt");
    ::setenv("QV_RUNTIME_DIR", (dir / "rt").c_str(), 1);

    std::unique_ptr<qvpeers::CFakePlatform> fake;
    std::string password = kPassword;
    int port = 0;
    if (argc == 5) {
        port = std::atoi(argv[3]);
        password = argv[4];
        if (port <= 0 || port > 65535) {
            std::fprintf(stderr, "qv_console_shot: bad port %s\n", argv[3]);
            return 2;
        }
    } else {
        fake = std::make_unique<qvpeers::CFakePlatform>();
        fake->SetPassword(password);
        qvpeers::ScriptDemoPlatform(*fake);
        if (!fake->Start(0))
            return 1;
        port = fake->Port();
    }
    {
        std::ofstream ini(dir / "QVConsole.ini", std::ios::binary);
        ini << "[Logon]\r\nIpAddr=127.0.0.1\r\nIpPort2=" << port
            << "\r\nEnt=Root\r\nUser=admin\r\nRegistMode=0\r\n";
    }
    SetModalRunner([password](QDialog& dialog) -> int {
        if (auto* logon = dynamic_cast<CRMLogonDlg*>(&dialog)) {
            QTimer::singleShot(300, logon, [logon, password] {
                logon->SetControlText(CRMLogonDlg::kIdPassword, password);
                logon->OnLogon();
            });
            return logon->exec();
        }
        return QDialog::Rejected;
    });

    int rc = 1;
    {
        CVQApp app;
        app.SetAppDir(dir);
        if (app.InitInstance() && app.m_pMainFrame && !app.IsShutDown()) {
            CMainFrame& frame = *app.m_pMainFrame;
            Settle(1500); // at the size the program opens at, with no window manager under Xvfb
            if (scene == "history") {
                rc = ShotHistory(frame, out);
            } else if (scene == "console") {
                frame.RunCommand(CMainFrame::ID_VIEW_OUTPUT);
            } else if (scene == "monitor") {
                // The client monitor from its menu entry, filled by its "刷新列表".
                frame.RunCommand(CMainFrame::ID_MONITOR_CLIENT);
                if (auto* monitor = dynamic_cast<CDlgMinitorRM*>(app.m_pDlgMinitorRM.data())) {
                    monitor->OnCommand(CDlgMinitorRM::ID_REFRESH);
                }
            } else if (CXBox* gw = scene == "apps" ? App().m_pXDb->FindBox("QV10010001") : nullptr) {
                // A gateway's edge applications, the first one's console with its values and events.
                CBoxDoc* doc = frame.DocTemplate()->OpenBoxWindow(*gw);
                auto* apps = static_cast<CBoxFormEzApp*>(doc->m_pTabView->Page(CBoxTabView::kTabEzApp));
                doc->m_pTabView->Tabs()->setCurrentWidget(apps);
                apps->OnRefreshList();
                Settle(1500);
                apps->List()->selectRow(0);
                apps->TakeSelection();
                apps->OnOpenConsole();
                if (!apps->Apps().empty() && apps->Apps().front()->m_pConsoleWnd) {
                    CBoxEzAppConsoleWnd& console = *apps->Apps().front()->m_pConsoleWnd;
                    console.setGeometry(420, 190, 900, 520);
                    Settle(1500);
                    console.OnCommand(CBoxEzAppConsoleWnd::kIdRefreshValues);
                    console.OnCommand(CBoxEzAppConsoleWnd::kCmdRefreshEvents);
                }
            } else if (CXBox* soeBox = scene == "soe" ? App().m_pXDb->FindBox("QV10010001") : nullptr) {
                // A gateway's SOE page after its query, the time column whole.
                CBoxDoc* doc = frame.DocTemplate()->OpenBoxWindow(*soeBox);
                auto* soe = static_cast<CBoxFormSOE*>(doc->m_pTabView->Page(CBoxTabView::kTabSOE));
                doc->m_pTabView->Tabs()->setCurrentWidget(soe);
                soe->OnCommand(CBoxFormSOE::kIdQuery);
            } else if (CXBox* shown = scene == "platform" ? App().m_pXDb->FindBox("QV10010001") : nullptr) {
                // A gateway's window on its platform data page, its values just pushed.
                CBoxDoc* doc = frame.DocTemplate()->OpenBoxWindow(*shown);
                doc->m_pTabView->Tabs()->setCurrentWidget(doc->m_pTabView->Page(CBoxTabView::kTabDb));
                Settle(2500);
                if (fake) // an outside platform pushes its own
                    qvpeers::PushDemoValues(*fake, std::time(nullptr));
            } else if (CXBox* box = App().m_pXDb->FindBox("QV10010001")) {
                // A gateway's window on its field data page, the device's tag report shown.
                CBoxDoc* doc = frame.DocTemplate()->OpenBoxWindow(*box);
                auto* page = static_cast<CBoxFormUDb*>(doc->m_pTabView->Page(CBoxTabView::kTabUDb));
                doc->m_pTabView->Tabs()->setCurrentWidget(page);
                page->OnCommand(CBoxFormUDb::kCmdFetchLibrary);
                Settle(1500);
                for (QTreeWidgetItemIterator it(page->Tree()); *it; ++it)
                    if ((*it)->text(0).startsWith(QStringLiteral("D1")))
                        page->Tree()->setCurrentItem(*it);
                page->Tree()->expandAll();
                Settle(500);
                if (CBoxFormUDbTagReport* report = page->CurrentReport())
                    report->OnCommand(CBoxFormUDbTagReport::kCmdRefresh);
            }
            if (scene != "history") {
                Settle(2500);
                const QPixmap shot = QApplication::primaryScreen()->grabWindow(0);
                rc = shot.save(QString::fromStdString(out.string()), "PNG") ? 0 : 1;
            }
            frame.Shutdown();
        }
        app.ExitInstance();
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return rc;
}
