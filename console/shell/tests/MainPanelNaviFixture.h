/*
 * Gives a navigation-pane test an empty device database, its own application directory and a fresh
 * pane, and puts the saved parts of the shared App() state back afterwards. Tests fill the
 * database with SetBoxList, which encodes rows into an archive and merges them as a reply, then
 * call RefillTree or post a message to build the leaves. What the pane asks of the main frame
 * lands in host.calls, output lines in services.lines. A gateway dropped by a later SetBoxList
 * loses its leaf during the merge, through CRecordingServices::CloseBoxViews.
 */
#pragma once
// The navigation pane's test fixture: a box list of its own in App(), a pane with a
// recording main-frame host, and output-pane services that record lines.
#include "common/wire/BinArchive.h"
#include "console/model/ConsoleServices.h"
#include "console/model/UserPrefs.h"
#include "console/model/VQAppState.h"
#include "console/model/XDb.h"
#include "console/platform/RMClientWnd.h"
#include "console/shell/MainPanelNavi.h"
#include "console/shell/MainPanelNaviTreeCtrl.h"
#include "console/shell/NaviHost.h"
#include "common/text/qt/QtText.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QMenu>
#include <QTreeWidgetItem>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace navitest {

using namespace qvconsole;
namespace fs = std::filesystem;


struct TBoxRow {
    // The defaults allow short rows such as {"SN", "one"}; a row without a state is online.
    TBoxRow(std::string sn_, std::string name_ = "name", std::string desc_ = {}, std::uint32_t state_ = 1)
        : sn(std::move(sn_)), name(std::move(name_)), desc(std::move(desc_)), state(state_)
    {
    }
    std::string sn;
    std::string name;
    std::string desc;
    std::uint32_t state;   // bit 0: online
};

// Applies a device-list reply holding exactly these gateways, as the platform link does.
inline void SetBoxList(const std::vector<TBoxRow>& rows)
{
    qvwire::CBinArchive ar(4 * 1024 * 1024);
    ar.WriteInt32(1);
    ar.WriteInt32(static_cast<std::int32_t>(rows.size()));
    // Numbering restarts with each list, so uids follow position, not SN: after {A, B, C}, the
    // list {A, B, D} gives D the 3 that C had.
    std::int32_t uid = 1;
    for (const TBoxRow& r : rows) {
        ar.WriteString(r.sn);
        ar.WriteInt32(uid++);
        ar.WriteInt32(0);
        ar.WriteInt32(0);
        for (const std::string& s : {r.name, r.desc, std::string(), std::string(), std::string(),
                                     std::string(), std::string()})
            ar.WriteString(s);
        // The state is the middle of three fields: an online row is written as "0;1;0".
        ar.WriteString("0;" + std::to_string(r.state) + ";0");
        ar.WriteString(std::string());
    }
    // A second archive reads the bytes back, so the merge goes through the real decoding; bytes
    // stays alive until it is done.
    const std::string bytes(ar.Payload());
    qvwire::CBinArchive in(qvwire::CBinArchive::kLoad, bytes.data(), static_cast<int>(bytes.size()));
    std::vector<std::string> sns;
    // A failure here leaves SetBoxList but not the calling test, which runs on.
    ASSERT_EQ(App().m_pXDb->MergeBoxList(in, sns), 0);
}

// Rows(2) gives SN0/dev0 and SN1/dev1, both online.
inline std::vector<TBoxRow> Rows(int count)
{
    std::vector<TBoxRow> rows;
    for (int i = 0; i < count; ++i)
        rows.push_back({"SN" + std::to_string(i), "dev" + std::to_string(i)});
    return rows;
}

// sn must be in the current list; a missing one is reported by its SN.
inline CXBox& Box(const std::string& sn)
{
    CXBox* box = App().m_pXDb->FindBox(sn);
    EXPECT_NE(box, nullptr) << sn;
    return *box;
}

// The main frame's side, recording what the pane asked of it.
class CRecordingHost : public INaviHost {
public:
    CRMClientWnd* RMClient() override { return rm; }
    bool CanOpenBoxWindows() override { return windows; }
    void OpenBoxWindow(CXBox& box) override { calls.push_back("open " + box.m_strSN); }
    void CloseBoxWindow(CXBox& box) override { calls.push_back("close " + box.m_strSN); }
    void RaiseBoxWindow(CXBox& box) override { calls.push_back("raise " + box.m_strSN); }
    // One switch answers for whichever command is asked about.
    bool CanRun(int /*command*/) override { return fleet; }
    void Run(int command, CXBox& box) override
    {
        // Recorded as id and SN, for example "51012 S1".
        calls.push_back(std::to_string(command) + " " + box.m_strSN);
    }

    // Not owned. A test that points it at a local client sets it back to null before that client
    // goes.
    CRMClientWnd* rm = nullptr;
    bool windows = true;
    bool fleet = true;
    std::vector<std::string> calls;
};

// Lines written to the output pane, and gateways the model deletes (their leaves go, as the
// main frame's services do it).
class CRecordingServices : public IConsoleServices {
public:
    void WriteOutputLine(int tab, const std::string& module, const std::string& line) override
    {
        lines.push_back(std::to_string(tab) + "|" + module + "|" + line);
    }
    void CloseBoxViews(CXBox& box) override
    {
        // Null while no pane exists, when there are no leaves to remove.
        if (pane)
            pane->DeleteBoxItem(box);
    }
    CMainPanelNavi* pane = nullptr;
    std::vector<std::string> lines;
};

class NaviPaneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto& app = App();
        // Moved out, not copied: App() works on the test's database until TearDown returns this
        // one.
        m_savedDb = std::move(app.m_pXDb);
        app.m_pXDb = std::make_unique<CXDb>();
        m_savedAppDir = app.m_strAppDir;
        // Read before the pane is built, because a live pane puts its own id here.
        m_savedNavi = app.m_hNaviWnd;
        m_savedRights = app.m_dwRights;
        m_savedLeaves = app.m_nNaviMaxLeaves;
        app.SetAppDir(m_temp.path() / "app");
        fs::create_directories(app.m_strAppDir);
        app.m_dwRights = 0;
        app.m_nNaviMaxLeaves = 128;
        // The filter texts are emptied without being saved, so a test starts with no history and
        // leaves none behind.
        app.m_pUserPrefs->m_lstFilterTexts.clear();
        app.m_pUserPrefs->m_bTextsChanged = 0;
        InstallServices(&services);
        pane = std::make_unique<CMainPanelNavi>(&host);
        services.pane = pane.get();
    }
    void TearDown() override
    {
        // The services let go of the pane before it is destroyed, and the pane goes while the
        // test's database is still in App().
        services.pane = nullptr;
        pane.reset();
        InstallServices(nullptr);
        auto& app = App();
        app.m_pXDb = std::move(m_savedDb);
        app.SetAppDir(m_savedAppDir);
        // Must follow pane.reset(), which leaves this id at 0.
        app.m_hNaviWnd = m_savedNavi;
        app.m_dwRights = m_savedRights;
        app.m_nNaviMaxLeaves = m_savedLeaves;
        app.m_pUserPrefs->m_lstFilterTexts.clear();
    }

    QTreeWidgetItem* Root() const { return pane->RootItem(); }
    // Gives 0 before the first fill, when there is no root yet.
    int Leaves() const { return Root() ? Root()->childCount() : 0; }
    std::string LeafText(int i) const { return qvtext::QStringToGbk(Root()->child(i)->text(0)); }
    QTreeWidgetItem* Item(const std::string& sn) const { return pane->BoxItem(Box(sn)); }

    // The menu of an item as "text=id" (a trailing "-" when disabled) and "|" for separators.
    std::vector<std::string> MenuOf(QTreeWidgetItem* item)
    {
        // BuildContextMenu takes no item and works from the current one, so the item is selected
        // first.
        pane->SetCurrentItem(item);
        std::unique_ptr<QMenu> menu = pane->BuildContextMenu();
        std::vector<std::string> out;
        if (!menu)
            return out;
        for (QAction* a : menu->actions()) {
            if (a->isSeparator())
                out.push_back("|");
            else
                out.push_back(qvtext::QStringToGbk(a->text()) + "=" + std::to_string(a->data().toInt()) +
                              (a->isEnabled() ? "" : "-"));
        }
        return out;
    }

    void Command(QTreeWidgetItem* item, int command)
    {
        // OnCommand also acts on the current item; a null item here means no selection.
        pane->SetCurrentItem(item);
        pane->OnCommand(command);
    }

    qvtest::TempDir m_temp;
    // Declared ahead of pane, which is given its address and calls it.
    CRecordingHost host;
    CRecordingServices services;
    std::unique_ptr<CMainPanelNavi> pane;

private:
    std::unique_ptr<CXDb> m_savedDb;
    fs::path m_savedAppDir;
    qvsys::MsgTargetId m_savedNavi = 0;
    std::uint32_t m_savedRights = 0;
    std::int32_t m_savedLeaves = 0;
};

} // namespace navitest
