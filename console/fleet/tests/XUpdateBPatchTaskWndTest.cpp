// The upgrade task manager and editor: every change is in the task file at once.
#include "console/fleet/XUpdateBPatchTaskWnd.h"

#include "common/sys/ScriptedMessageBoxes.h"
#include "common/text/qt/QtText.h"
#include "common/ui/ModalRunner.h"
#include "console/fleet/IoDriverSelWnd.h"
#include "console/fleet/DSDriverSelWnd.h"
#include "console/model/ConsoleHelpers.h"
#include "console/model/VQAppState.h"
#include "console/model/XUpdateBPatchTaskMgr.h"
#include "tests/support/TestSupport.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <functional>

namespace qvconsole {
namespace {

namespace fs = std::filesystem;
using qvtext::GbkToQString;
using qvtext::QStringToGbk;

// Input for the editor. The kind is the index in the combo box, one less than the stored kind; it
// comes last so that a test can leave it out for index 0.
struct TFields {
    std::string name, file, path, ver, url;
    int kind = 0;
};

// Points the application's work folder at a temporary one, which is where the task file goes. The
// manager window and the editor work on the same task list, so each test can check both the list
// and the file.
class XUpdateBPatchTaskWndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The application state is shared by all tests in the process, so the old folder is kept
        // and put back in TearDown.
        saved = App().m_strWorkDir;
        App().m_strWorkDir = tmp.path();
    }
    void TearDown() override { App().m_strWorkDir = saved; }

    std::string FileText() const
    {
        // Opened as binary, so that the mixed line ends can be compared byte by byte. A file that
        // does not exist reads as empty.
        std::ifstream in(PatchTaskFile(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Each modal dialog is answered by the next step; a step returns the dialog's result.
    qvui::CScopedModalRunner Steps(std::deque<std::function<int(QDialog&)>>& steps)
    {
        // Holds the queue by reference, so the tests declare it before the runner and it is
        // destroyed after it. With no step left a dialog is rejected, so an unexpected one cannot
        // block the test.
        return qvui::CScopedModalRunner([&steps](QDialog& d) {
            if (steps.empty())
                return static_cast<int>(QDialog::Rejected);
            // Taken off the queue before it runs, so a dialog opened from inside a step gets the
            // next one.
            auto step = steps.front();
            steps.pop_front();
            return step(d);
        });
    }
    // Fills the editor and presses OK; the dialog's result.
    static int Fill(QDialog& d, const TFields& f)
    {
        // The cast to a reference throws if another dialog was opened, so a wrong window cannot
        // pass unnoticed.
        auto& ed = dynamic_cast<CXUpdateBPatchTaskWnd&>(d);
        ed.Field(1042)->setText(GbkToQString(f.name));
        ed.Field(1044)->setText(GbkToQString(f.file));
        ed.Field(1028)->setText(GbkToQString(f.path));
        ed.Field(1046)->setText(GbkToQString(f.ver));
        ed.Field(1045)->setText(GbkToQString(f.url));
        ed.KindBox()->setCurrentIndex(f.kind);
        // If the input is refused the dialog is not accepted, and the result is still Rejected.
        ed.OnOK();
        return ed.result();
    }
    void Choose(CXUpdateBPatchTaskMgrWnd& mgr, int row)
    {
        // Cleared first so that exactly one row is selected when ChooseRow takes over the
        // selection.
        mgr.List()->clearSelection();
        mgr.List()->topLevelItem(row)->setSelected(true);
        mgr.ChooseRow();
    }

    qvtest::TempDir tmp;
    fs::path saved;
    CXUpdateBPatchTaskMgr tasks;
};

TEST_F(XUpdateBPatchTaskWndTest, CreateModifyDeleteSaveAtOnce)
{
    qvsys::CScriptedMessageBoxes boxes;
    std::deque<std::function<int(QDialog&)>> steps;
    auto runner = Steps(steps);
    CXUpdateBPatchTaskMgrWnd mgr(tasks, nullptr);

    // Blanks count as empty, and a cancelled editor adds nothing.
    steps.push_back([&](QDialog& d) {
        // A name of two blanks. The refusal only shows a message; it is the step's own result that
        // then cancels the editor.
        EXPECT_EQ(Fill(d, {"  ", "f", "p", "1.0.0.1", "u"}), QDialog::Rejected);
        return static_cast<int>(QDialog::Rejected);
    });
    mgr.OnCommand(CXUpdateBPatchTaskMgrWnd::ID_CREATE);
    EXPECT_EQ(boxes.LastText(), "所有字段均需要正确填写!");
    EXPECT_TRUE(tasks.m_lstTasks.empty());
    // A cancelled editor does not even create an empty file.
    EXPECT_FALSE(fs::exists(PatchTaskFile()));

    steps.push_back([&](QDialog& d) { return Fill(d, {"Modbus升级", "Modbus", "Modbus", "1.2.3.4", "http://h/m"}); });
    mgr.OnCommand(CXUpdateBPatchTaskMgrWnd::ID_CREATE);
    ASSERT_EQ(tasks.m_lstTasks.size(), 1u);
    // Index 0 in the combo box is stored as kind 1, and index 1 as kind 2.
    EXPECT_EQ(tasks.m_lstTasks[0]->m_nKind, 1);
    EXPECT_EQ(tasks.m_lstTasks[0]->m_nVerNum, 102300004);
    // The declaration ends with CR LF and the other lines with LF alone. Only the version text is
    // written, not its number, so the number has to be derived again after loading.
    EXPECT_EQ(FileText(), "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<root>\n\t<aptask fknd=\"1\" name=\"Modbus升级\" "
                          "file=\"Modbus\" path=\"Modbus\" ver=\"1.2.3.4\" url=\"http://h/m\" />\n</root>\n");
    EXPECT_EQ(mgr.List()->topLevelItemCount(), 1);

    // A name differing only in case is refused; the editor stays open with the input.
    steps.push_back([&](QDialog& d) {
        // The same dialog is filled twice within one step: the first OK is refused and leaves it
        // open, the second goes through with a free name.
        EXPECT_EQ(Fill(d, {"MODBUS升级", "S7", "S7", "2.0.0.0", "u", 1}), QDialog::Rejected);
        EXPECT_EQ(QStringToGbk(dynamic_cast<CXUpdateBPatchTaskWnd&>(d).Field(1044)->text()), "S7");
        return Fill(d, {"S7升级", "S7", "S7", "2.0.0.0", "u", 1});
    });
    mgr.OnCommand(CXUpdateBPatchTaskMgrWnd::ID_CREATE);
    EXPECT_EQ(boxes.LastText(), "名称不能重复!");
    ASSERT_EQ(tasks.m_lstTasks.size(), 2u);
    EXPECT_EQ(tasks.m_lstTasks[1]->m_nKind, 2);
    EXPECT_EQ(QStringToGbk(mgr.List()->topLevelItem(1)->text(2)), "2");

    // Modify under its own name, to a three-part version: no number, as after a reload.
    Choose(mgr, 0);
    steps.push_back([&](QDialog& d) {
        auto& ed = dynamic_cast<CXUpdateBPatchTaskWnd&>(d);
        EXPECT_EQ(QStringToGbk(ed.Field(1046)->text()), "1.2.3.4");
        // The new name differs from its own old one only in case, which is allowed because the
        // check for duplicates leaves out the task being edited. "1.2.4" counts as filled in, but
        // its number becomes 0.
        return Fill(d, {"modbus升级", "Modbus", "Modbus", "1.2.4", "http://h/m"});
    });
    mgr.OnCommand(CXUpdateBPatchTaskMgrWnd::ID_MODIFY);
    EXPECT_EQ(tasks.m_lstTasks[0]->m_strName, "modbus升级");
    EXPECT_EQ(tasks.m_lstTasks[0]->m_nVerNum, 0);
    EXPECT_NE(FileText().find("name=\"modbus升级\""), std::string::npos);

    // Delete: No keeps it, Yes removes it from list and file.
    Choose(mgr, 1);
    // The answer is queued before the command that asks, and it answers one question only, so the
    // second attempt queues its own.
    boxes.Reply(qvsys::IDNO);
    mgr.OnCommand(CXUpdateBPatchTaskMgrWnd::ID_DELETE);
    EXPECT_EQ(tasks.m_lstTasks.size(), 2u);
    EXPECT_EQ(boxes.LastText(), "确认删除改任务吗?");
    Choose(mgr, 1);
    boxes.Reply(qvsys::IDYES);
    mgr.OnCommand(CXUpdateBPatchTaskMgrWnd::ID_DELETE);
    ASSERT_EQ(tasks.m_lstTasks.size(), 1u);
    EXPECT_EQ(FileText().find("S7"), std::string::npos);
    Choose(mgr, 0);
    boxes.Reply(qvsys::IDYES);
    mgr.OnCommand(CXUpdateBPatchTaskMgrWnd::ID_DELETE);
    // After the last task is gone the file stays, with an empty root element.
    EXPECT_EQ(FileText(), "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<root />\n");
}

TEST_F(XUpdateBPatchTaskWndTest, MenuSelectAndFailedSave)
{
    // Added straight to the list with only a name, so its kind stays 0, a value the editor itself
    // does not store.
    auto t = std::make_unique<CXUpdateBPatchTask>();
    t->m_strName = "A";
    tasks.Append(std::move(t));
    CXUpdateBPatchTaskMgrWnd mgr(tasks, nullptr);
    mgr.List()->clearSelection();
    mgr.ChooseRow();
    auto menu = mgr.ContextMenu();
    // Without a chosen row only creating is offered; with one the menu has six entries.
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(QStringToGbk(menu->actions()[0]->text()), "创建 新任务...");
    mgr.OnCommand(CXUpdateBPatchTaskMgrWnd::ID_SELECT); // no chosen row: nothing
    EXPECT_EQ(mgr.SelectedTask(), nullptr);
    Choose(mgr, 0);
    EXPECT_EQ(mgr.ContextMenu()->actions().size(), 6);
    mgr.OnCommand(CXUpdateBPatchTaskMgrWnd::ID_SELECT);
    // The selection is a pointer to the task in the list, not a copy, so it is valid only while
    // the list keeps that task.
    EXPECT_EQ(mgr.SelectedTask(), tasks.m_lstTasks[0].get());
    EXPECT_EQ(mgr.result(), QDialog::Accepted);

    // A kind-0 task opens as an acquisition driver; a save that cannot be written is told.
    App().m_strWorkDir = tmp.path() / "missing" / "deeper";
    fs::create_directories(tmp.path() / "missing");
    // A plain file stands where the folder should be, so nothing can be created below it, whatever
    // rights the user running the test has.
    std::ofstream(tmp.path() / "missing" / "deeper") << "a file, not a folder";
    qvsys::CScriptedMessageBoxes boxes;
    std::deque<std::function<int(QDialog&)>> steps;
    auto runner = Steps(steps);
    steps.push_back([&](QDialog& d) {
        // Kind 0 has no entry of its own, so it shows as index 0 and is stored as 1 after OK.
        EXPECT_EQ(dynamic_cast<CXUpdateBPatchTaskWnd&>(d).KindBox()->currentIndex(), 0);
        return Fill(d, {"A", "f", "p", "1.0.0.1", "u"});
    });
    Choose(mgr, 0);
    mgr.OnCommand(CXUpdateBPatchTaskMgrWnd::ID_MODIFY);
    // The change stays in the list although the file could not be written; the message tells that
    // the two now differ.
    EXPECT_EQ(tasks.m_lstTasks[0]->m_nKind, 1);
    EXPECT_EQ(boxes.LastText(), "升级任务保存失败!");
}

TEST_F(XUpdateBPatchTaskWndTest, DriverPickersFillFileAndPath)
{
    // TearDown restores only the work folder, so the two folders changed here are kept and put
    // back by the test itself.
    const fs::path savedApp = App().m_strAppDir, savedInstall = App().m_strInstallPath;
    App().SetAppDir(tmp.path() / "app");
    App().m_strInstallPath = tmp.path() / "studio";
    // The name of the driver's folder, "Mqtt", is what the picker hands over as both file and
    // path.
    const fs::path ds = tmp.path() / "app" / "DsDrivers" / "Mqtt" / "DsDriver.xml";
    fs::create_directories(ds.parent_path());
    ASSERT_TRUE(WriteWholeFile(ds, "<driver desc=\"消息\" cate=\"云\" fact=\"通用MQTT\"/>"));

    CXUpdateBPatchTask task;
    CXUpdateBPatchTaskWnd ed(task, tasks, nullptr);
    // Filled in beforehand to show that a driver without a version file leaves the field as it
    // was.
    ed.Field(1046)->setText("9.9.9.9");
    std::deque<std::function<int(QDialog&)>> steps;
    auto runner = Steps(steps);
    steps.push_back([&](QDialog& d) {
        auto& picker = dynamic_cast<CDSDriverSelWnd&>(d);
        const QAbstractItemModel* m = picker.Tree()->model();
        // The tree has the categories at the top level and the drivers below them, so this picks
        // the first driver of the first category.
        picker.Tree()->setCurrentIndex(m->index(0, 0, m->index(0, 0)));
        picker.accept();
        return picker.result();
    });
    // Opens the picker as a modal dialog and returns after the step above has answered it, so the
    // fields can be checked right away.
    ed.OnSelectDsDriver();
    EXPECT_EQ(ed.KindBox()->currentIndex(), 1);
    EXPECT_EQ(QStringToGbk(ed.Field(1044)->text()), "Mqtt");
    EXPECT_EQ(QStringToGbk(ed.Field(1028)->text()), "Mqtt");
    EXPECT_EQ(QStringToGbk(ed.Field(1046)->text()), "9.9.9.9"); // no version file
    EXPECT_TRUE(task.m_strFile.empty());                         // nothing before OK
    App().SetAppDir(savedApp);
    App().m_strInstallPath = savedInstall;
}

} // namespace
} // namespace qvconsole
