// Return, keypad Enter and Escape in the fleet's dialogs, pressed as keys: Return presses 确定
// (not a picker or folder chooser that stands before it in the tab order), Escape cancels; the
// upgrade task list, which has no OK button, still ends with OK on Return, with no task.
#include "console/fleet/BoxConfigSheet.h"
#include "console/fleet/TestBoxMonitorWnd.h"
#include "console/fleet/XProjectASSaveDlg.h"
#include "console/fleet/XUpdateBPatchTaskWnd.h"

#include "common/sys/ScriptedMessageBoxes.h"
#include "common/text/qt/QtText.h"
#include "common/ui/FileChooser.h"
#include "common/ui/ModalRunner.h"
#include "console/model/VQAppState.h"
#include "console/model/XUpdateBPatchTaskMgr.h"
#include "tests/support/DialogKeys.h"

#include <QTreeWidget>

#include <gtest/gtest.h>

namespace qvconsole {
namespace {

class FleetDialogKeysTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = App().m_strWorkDir;
        App().m_strWorkDir = tmp.path();
    }
    void TearDown() override { App().m_strWorkDir = saved; }

    qvsys::CScriptedMessageBoxes boxes;
    // A picker or folder chooser opened by mistake is cancelled at once.
    qvui::CScopedModalRunner runner{[](QDialog&) { return static_cast<int>(QDialog::Rejected); }};
    qvui::CScopedRunner<qvui::FileChooser, &qvui::SetFileChooser> chooser{
        [](const qvui::FileChooserRequest&) { return std::optional<std::filesystem::path>(); }};
    qvtest::TempDir tmp;
    std::filesystem::path saved;
    CXUpdateBPatchTaskMgr tasks;
    CXUpdateBPatchTask task;
};

TEST_F(FleetDialogKeysTest, ReturnPressesOkEscapeCancels)
{
    const QString ok = qvtext::GbkToQString("确定");
    const std::vector<qvtest::TDialogKeysCase> cases = {
        {"project export", [&] { return std::make_unique<CXProjectASSaveDlg>(tmp.path() / "db.xml", nullptr); }, ok},
        {"upgrade task editor", [&] { return std::make_unique<CXUpdateBPatchTaskWnd>(task, tasks, nullptr); }, ok},
        {"gateway configuration", [] { return std::make_unique<CBoxConfigSheet>("QV1", nullptr); }, ok},
        {"activation server", [] { return std::make_unique<CTestBoxAxParamWnd>(nullptr); }, ok},
    };
    for (const auto& c : cases)
        qvtest::ExpectDialogKeys(c);
}

TEST_F(FleetDialogKeysTest, ReturnEndsTheTaskListWithOkAndNoTask)
{
    tasks.m_lstTasks.push_back(std::make_unique<CXUpdateBPatchTask>());
    for (const auto& [key, modifiers] : {std::pair{Qt::Key_Return, Qt::KeyboardModifiers(Qt::NoModifier)},
                                         std::pair{Qt::Key_Enter, Qt::KeyboardModifiers(Qt::KeypadModifier)}}) {
        CXUpdateBPatchTaskMgrWnd mgr(tasks, nullptr);
        ASSERT_TRUE(qvtest::ShowActive(mgr));
        mgr.List()->setFocus();
        mgr.List()->topLevelItem(0)->setSelected(true);
        qvtest::PressKey(mgr, key, modifiers);
        EXPECT_FALSE(mgr.isVisible());
        EXPECT_EQ(mgr.result(), QDialog::Accepted);
        EXPECT_EQ(mgr.SelectedTask(), nullptr);
    }
    CXUpdateBPatchTaskMgrWnd mgr(tasks, nullptr);
    ASSERT_TRUE(qvtest::ShowActive(mgr));
    qvtest::PressKey(mgr, Qt::Key_Escape);
    EXPECT_FALSE(mgr.isVisible());
    EXPECT_EQ(mgr.result(), QDialog::Rejected);
}

} // namespace
} // namespace qvconsole
