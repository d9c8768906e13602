#pragma once
// The console as a whole in this process against the fake platform: a program folder with
// its ini, a logon that the modal runner answers, and the way to the navigator's leaves.
#include "common/ui/ModalRunner.h"
#include "console/devicewnd/BoxEzAppConsoleWnd.h"
#include "console/devicewnd/BoxFormEzApp.h"
#include "console/devicewnd/BoxTabView.h"
#include "console/devicewnd/EzApp.h"
#include "console/devicewnd/TextRowsModel.h"
#include "console/model/XDb.h"
#include "console/shell/MainFrame.h"
#include "console/shell/MainPanelNavi.h"
#include "console/shell/RMLogonDlg.h"
#include "console/shell/VQApp.h"
#include "common/wire/KMsg.h"
#include "testpeers/FakePlatform.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QTableView>
#include <QTimer>
#include <QTreeWidgetItem>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace qvconsole_apptest {

using namespace qvconsole;
using namespace qvui;

inline constexpr const char* kPassword = "pw-4711";

inline void WriteFile(const std::filesystem::path& file, const std::string& text)
{
    std::ofstream out(file, std::ios::binary);
    out << text;
}

inline std::string ReadFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The demo gateway's first edge application's console window, opened from its page once the
// list arrived; null when something on the way failed.
inline CBoxEzAppConsoleWnd* OpenFirstAppConsole(CBoxTabView& view)
{
    auto* apps = dynamic_cast<CBoxFormEzApp*>(view.Page(CBoxTabView::kTabEzApp));
    if (!apps)
        return nullptr;
    apps->OnRefreshList();
    if (!qvtest::WaitFor([&] { return apps->Model().rowCount() == 2; }))
        return nullptr;
    apps->List()->selectRow(0);
    apps->TakeSelection();
    apps->OnOpenConsole();
    return apps->Apps().front()->m_pConsoleWnd.get();
}

class ConsoleApp : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("QV_RUNTIME_DIR", m_runtime.path().c_str(), 1);
        m_fake.SetPassword(std::string(kPassword));
        ASSERT_TRUE(m_fake.Start(0));
        std::ostringstream ini;
        ini << "[Logon]\r\nIpAddr=127.0.0.1\r\nIpPort2=" << m_fake.Port()
            << "\r\nEnt=Root\r\nUser=admin\r\nRegistMode=0\r\n";
        WriteFile(m_dir.path() / "QVConsole.ini", ini.str());
        m_previous = SetModalRunner([](QDialog& dialog) -> int {
            if (auto* logon = dynamic_cast<CRMLogonDlg*>(&dialog)) {
                QTimer::singleShot(0, logon, [logon] {
                    logon->SetControlText(CRMLogonDlg::kIdPassword, kPassword);
                    logon->OnLogon();
                });
                return logon->exec();
            }
            return QDialog::Rejected;
        });
    }

    void TearDown() override
    {
        m_app.reset();
        SetModalRunner(m_previous);
        ::unsetenv("QV_STUB_UPDATER_LOG");
        ::unsetenv("QV_STUB_UPDATER_EXIT_REQUEST");
    }

    // Starts the console in the test folder and logs on.
    void Start()
    {
        m_app = std::make_unique<CVQApp>();
        m_app->SetAppDir(m_dir.path());
        ASSERT_TRUE(m_app->InitInstance());
        ASSERT_NE(m_app->m_pMainFrame, nullptr);
        ASSERT_FALSE(m_app->IsShutDown());
    }

    CMainFrame& Frame() { return *m_app->m_pMainFrame; }

    // Data sizes of the operation records (KMsg 6002) the fake received with this content.
    std::vector<std::size_t> OpRecords(const std::string& content)
    {
        std::vector<std::size_t> sizes;
        for (const auto& write : m_fake.OpRecordWrites(content))
            sizes.push_back(write.dataSize);
        return sizes;
    }

    QTreeWidgetItem* Leaf(const std::string& sn)
    {
        CXBox* box = App().m_pXDb->FindBox(sn);
        CMainPanelNavi* navi = Frame().NaviPane();
        if (!box || !navi->RootItem())
            return nullptr;
        for (int i = 0; i < navi->RootItem()->childCount(); ++i) {
            QTreeWidgetItem* item = navi->RootItem()->child(i);
            if (item->data(0, CMainPanelNavi::kRoleBoxId).toULongLong() == box->BoxId())
                return item;
        }
        return nullptr;
    }

    qvtest::TempDir m_dir;
    qvtest::TempDir m_runtime;
    qvpeers::CFakePlatform m_fake;
    ModalRunner m_previous;
    std::unique_ptr<CVQApp> m_app;
};

} // namespace qvconsole_apptest
