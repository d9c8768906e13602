// The navigation pane over a real channel manager: the tree it builds, its menus and
// commands, the rename notice, and delete refused while a channel maps.
#include "porthub/core/shell/MainPanelNavi.h"

#include "common/sys/ScriptedMessageBoxes.h"
#include "common/ui/PopupMenu.h"
#include "common/text/qt/QtText.h"
#include "porthub/core/links/RTLinkDefs.h"
#include "porthub/core/model/ChannelRunWnd.h"
#include "porthub/core/model/ModuleMgr.h"
#include "porthub/core/model/PortHubState.h"
#include "porthub/core/shell/CVPortKindDlg.h"
#include "porthub/core/shell/MainPanelNaviTreeCtrl.h"
#include "porthub/core/shell/ModalRunner.h"
#include "tests/support/TestSupport.h"

#include <QComboBox>
#include <QMenu>
#include <QTreeWidgetItem>

#include <gtest/gtest.h>

namespace qvporthub {
namespace {

// Only ShowRunWnd has an effect. The counter belongs to the test, which can read it after the
// window itself has moved into a channel.
class CCountingRunWnd : public IChannelRunWnd {
public:
    explicit CCountingRunWnd(int& shown) : m_shown(shown) {}
    void StopMapping() override {}
    void ShowRunWnd() override { ++m_shown; }
    void OnPortReply(std::uint16_t, const std::string&, const qvsys::TGuid&, std::uint32_t,
                     std::int32_t, const std::string&, std::int32_t, const std::uint8_t*) override
    {
    }

private:
    int& m_shown;
};

// The menu's entries as "id" or "-" for a separator.
std::vector<std::string> Entries(QMenu& menu)
{
    // Separators are recognised before any id is read. An entry whose data holds no number would
    // come out as "0".
    std::vector<std::string> out;
    for (QAction* a : menu.actions())
        out.push_back(a->isSeparator() ? "-" : std::to_string(a->data().toInt()));
    return out;
}

// Each test gets its own state and pane. The channels live in the state's manager, and the pane
// shows only what a test loads or adds to it.
class MainPanelNaviTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The state has to be installed before the pane is made, because the pane writes its
        // window id into m_hNaviWnd on creation.
        InstallPortHubApp(&state);
        pane = std::make_unique<CMainPanelNavi>();
        pane->resize(200, 300);
    }
    void TearDown() override
    {
        // The pane goes while the state is still installed, since its end sets m_hNaviWnd back to
        // 0.
        pane.reset();
        InstallPortHubApp(nullptr);
    }
    CModuleMgr& Mgr() { return *state.m_pModuleMgr; }
    // Puts a channel into the manager only; the tree stays as it is until LoadChannels or
    // AddChannelItem runs. The manager takes ownership, so the returned pointer is just for
    // looking at the channel.
    CModule* AddChannel(int kind, const std::string& sn)
    {
        auto module = Mgr().Create(kind);
        module->m_strBoxSn = sn;
        return Mgr().Add(std::move(module));
    }
    std::string ItemText(const QTreeWidgetItem* item)
    {
        // A null item gives an empty string, so a missing item fails a text comparison instead of
        // crashing the test.
        return item ? qvtext::QStringToGbk(item->text(0)) : std::string();
    }
    // Right click on the item and pick the entry with this id (0: pick nothing).
    std::vector<std::string> RightClick(QTreeWidgetItem* item, int pick)
    {
        std::vector<std::string> seen;
        // While this object lives, the lambda takes the place of the menu on screen: it notes the
        // entries and hands back the chosen action. Returning null counts as closing the menu
        // without a choice.
        const qvui::CScopedPopupMenuRunner menus([&](QMenu& menu, const QPoint&) -> QAction* {
            seen = Entries(menu);
            // Separators are skipped because empty action data reads as 0, which would match a
            // pick of 0.
            for (QAction* a : menu.actions())
                if (!a->isSeparator() && a->data().toInt() == pick)
                    return a;
            return nullptr;
        });
        CMainPanelNaviTreeCtrl* tree = pane->Tree();
        // An item scrolled out of view has no usable rectangle, so it is brought into view before
        // its centre is taken as the click position.
        tree->scrollToItem(item);
        pane->OnContextMenu(tree->visualItemRect(item).center(), QPoint());
        return seen;
    }

    // Declared before the pane, so that it is destroyed after it.
    CPortHubState state;
    std::unique_ptr<CMainPanelNavi> pane;
};

TEST_F(MainPanelNaviTest, CreationRegistersPaneAndBuildsRoot)
{
    EXPECT_EQ(state.m_hNaviWnd, pane->TargetId());
    ASSERT_NE(pane->RootItem(), nullptr);
    EXPECT_EQ(ItemText(pane->RootItem()), "端口列表");
    EXPECT_TRUE(pane->RootItem()->font(0).bold());
    EXPECT_EQ(CMainPanelNavi::ItemKind(pane->RootItem()), CMainPanelNavi::kKindRoot);
    EXPECT_EQ(pane->RootItem()->childCount(), 0);
    // TearDown resets the pointer again, which does nothing on an empty one.
    pane.reset();
    EXPECT_EQ(state.m_hNaviWnd, 0u);
}

TEST_F(MainPanelNaviTest, LoadChannelsListsEveryChannelInOrderByItsLine)
{
    CModule* a = AddChannel(kModuleSerial, "SN-A");
    CModule* b = AddChannel(kModulePPClient, "SN-B");
    CModule* c = AddChannel(kModuleUdp, "SN-C");
    // Collapsed on purpose: the later isExpanded check then shows that LoadChannels itself opened
    // the root.
    pane->RootItem()->setExpanded(false);
    pane->LoadChannels(Mgr());

    QTreeWidgetItem* root = pane->RootItem();
    ASSERT_EQ(root->childCount(), 3);
    EXPECT_TRUE(root->isExpanded());
    int i = 0;
    // The order of adding is the expected order of the children. Each pair is checked both ways,
    // channel to item with ItemOf and item to channel with ChannelOf.
    for (CModule* m : {a, b, c}) {
        QTreeWidgetItem* item = root->child(i++);
        EXPECT_EQ(CMainPanelNavi::ItemOf(*m), item);
        EXPECT_EQ(ItemText(item), m->Describe());
        EXPECT_EQ(pane->ChannelOf(item), m);
        EXPECT_EQ(item->data(0, CMainPanelNavi::kRoleImage).toInt(), 1);
    }
    // The root stands for no channel, so callers of ChannelOf must be ready for null.
    EXPECT_EQ(pane->ChannelOf(root), nullptr);
}

TEST_F(MainPanelNaviTest, LoadChannelsOfAnUnknownManagerShowsError)
{
    qvsys::CScriptedMessageBoxes boxes;
    // This manager is not the one in the installed state. It holds a channel, so the empty tree at
    // the end comes from the refusal and not from having nothing to list.
    CModuleMgr other;
    other.Add(other.Create(kModuleSerial));
    pane->LoadChannels(other);
    EXPECT_EQ(boxes.LastText(), "ProjectLoad Error! Step=1");
    EXPECT_EQ(pane->RootItem()->childCount(), 0);
}

TEST_F(MainPanelNaviTest, FirstChannelExpandsTheRoot)
{
    pane->RootItem()->setExpanded(false);
    pane->AddChannelItem(*AddChannel(kModuleSerial, "SN-A"));
    EXPECT_TRUE(pane->RootItem()->isExpanded());

    // Stands for a user who closed the root; adding a further channel must respect that.
    pane->RootItem()->setExpanded(false);
    pane->AddChannelItem(*AddChannel(kModuleSerial, "SN-B"));
    EXPECT_FALSE(pane->RootItem()->isExpanded());   // only the first expands it
}

TEST_F(MainPanelNaviTest, MenusOfRootAndChannel)
{
    CModule* m = AddChannel(kModuleTcpClient, "SN-A");
    pane->LoadChannels(Mgr());
    std::vector<int> created;
    // Kind and show flag go into one flat list, so one call adds two numbers and {-1, 1} means a
    // single call.
    pane->SetCreateChannel([&](std::int32_t kind, std::int32_t show) {
        created.push_back(kind);
        created.push_back(show);
    });

    EXPECT_EQ(RightClick(pane->RootItem(), CMainPanelNavi::kCmdCreate),
              (std::vector<std::string>{"51001"}));
    EXPECT_EQ(created, (std::vector<int>{-1, 1}));
    // The right click also makes the clicked item current, and that is the item OnCommand works
    // on.
    EXPECT_EQ(pane->CurrentItem(), pane->RootItem());

    // Nothing is picked here, so the change of current item comes from the click alone.
    EXPECT_EQ(RightClick(CMainPanelNavi::ItemOf(*m), 0),
              (std::vector<std::string>{"51003", "-", "51002"}));
    EXPECT_EQ(pane->CurrentItem(), CMainPanelNavi::ItemOf(*m));
    EXPECT_EQ(pane->Tree()->currentItem(), CMainPanelNavi::ItemOf(*m));

    // The root's command does nothing on a channel, nor do 51000 and 51004.
    for (int cmd : {int(CMainPanelNavi::kCmdCreate), 51000, 51004})
        pane->OnCommand(cmd);
    // Still the two numbers of the one earlier call, so none of the three commands reached the
    // handler.
    EXPECT_EQ(created.size(), 2u);
    EXPECT_EQ(Mgr().Count(), 1u);
}

TEST_F(MainPanelNaviTest, ControlAndDoubleClickShowTheRunWindow)
{
    int shown = 0;
    CModule* m = AddChannel(kModuleSerial, "SN-A");
    // The channel takes ownership of the run window.
    m->AttachRunWnd(std::make_unique<CCountingRunWnd>(shown));
    CModule* bare = AddChannel(kModuleSerial, "SN-B");   // no run window: nothing happens
    pane->LoadChannels(Mgr());

    RightClick(CMainPanelNavi::ItemOf(*m), CMainPanelNavi::kCmdControl);
    EXPECT_EQ(shown, 1);
    pane->OnDoubleClick(CMainPanelNavi::ItemOf(*m));
    EXPECT_EQ(shown, 2);
    pane->OnDoubleClick(CMainPanelNavi::ItemOf(*bare));
    // The count stays at 2 only if the double click moved the current item away from the first
    // channel; otherwise this command would raise it to 3.
    pane->OnCommand(CMainPanelNavi::kCmdControl);
    pane->OnDoubleClick(pane->RootItem());
    EXPECT_EQ(shown, 2);
}

TEST_F(MainPanelNaviTest, DeleteIsRefusedWhileMappingAndGoesThroughAfterStop)
{
    qvsys::CScriptedMessageBoxes boxes;
    CModule* m = AddChannel(kModuleSerial, "SN-A");
    AddChannel(kModuleUdp, "SN-B");
    pane->LoadChannels(Mgr());
    // Cleared after the setup, so that the flag checked below tells only what the delete did.
    Mgr().SetDirty(false);

    // Setting the flag is enough for the refusal; no mapping is really started.
    m->m_bRunning = true;
    RightClick(CMainPanelNavi::ItemOf(*m), CMainPanelNavi::kCmdDelete);
    // An assertion that ends the test, because the next lines index the first box.
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Asked()[0].text, "该端口正在映射运行,请先停止,然后删除!");
    EXPECT_EQ(boxes.Asked()[0].caption, "提示");
    EXPECT_EQ(Mgr().Count(), 2u);
    EXPECT_EQ(pane->RootItem()->childCount(), 2);
    EXPECT_FALSE(Mgr().IsDirty());

    m->m_bRunning = false;
    RightClick(CMainPanelNavi::ItemOf(*m), CMainPanelNavi::kCmdDelete);
    // Still the one box from the refusal: a permitted delete asks for no confirmation.
    EXPECT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(Mgr().Count(), 1u);
    EXPECT_EQ(Mgr().At(0)->m_strBoxSn, "SN-B");
    EXPECT_EQ(pane->RootItem()->childCount(), 1);
    // No neighbour is selected after a delete, so a further command has no channel to act on.
    EXPECT_EQ(pane->CurrentItem(), nullptr);
    EXPECT_TRUE(Mgr().IsDirty());
}

TEST_F(MainPanelNaviTest, ChannelNoticeRenamesItsItem)
{
    CModule* m = AddChannel(kModuleSerial, "SN-A");
    pane->LoadChannels(Mgr());
    const std::string before = ItemText(CMainPanelNavi::ItemOf(*m));
    m->m_strBoxDesc = "renamed";
    // Makes sure the new description shows up in the line. If it did not, the wait at the end
    // would succeed without any rename.
    ASSERT_NE(m->Describe(), before);

    // Other wParams and unknown channels are ignored.
    qvsys::PostMsg(state.m_hNaviWnd, WM_CHANNEL_NOTIFY, 2, reinterpret_cast<qvsys::LPARAM>(m));
    // The lParam is a bare number here and points to no channel. The pane must look it up among
    // the known channels before it reads anything through it.
    qvsys::PostMsg(state.m_hNaviWnd, WM_CHANNEL_NOTIFY, 1, 0x1234);
    EXPECT_EQ(pane->OnChannelNotify(1, 0x5678), 0);
    // Posted, not sent: the item changes only once the event loop delivers the message, hence the
    // wait.
    qvsys::PostMsg(state.m_hNaviWnd, WM_CHANNEL_NOTIFY, 1, reinterpret_cast<qvsys::LPARAM>(m));
    EXPECT_TRUE(qvtest::WaitFor(
        [&] { return ItemText(CMainPanelNavi::ItemOf(*m)) == m->Describe(); }));
}

TEST_F(MainPanelNaviTest, CreateCommandRunsTheKindPicker)
{
    // The frame's create command with kind -1 asks the picker; here a stand-in for it.
    std::vector<int> made;
    pane->SetCreateChannel([&](std::int32_t kind, std::int32_t) {
        if (kind < 0) {
            CCVPortKindDlg picker(0, pane.get());
            if (RunModal(picker) != QDialog::Accepted)
                return;
            kind = picker.m_nKind;
        }
        // Reached only with a definite kind; a cancelled picker has returned before this.
        made.push_back(kind);
    });
    int answer = QDialog::Accepted;
    int pick = 3;   // "UDP"
    // The lambda holds answer and pick by reference, so changing answer between the two clicks
    // changes what the same runner does. The cast to a reference throws if any other dialog turns
    // up.
    CScopedModalRunner runner([&](QDialog& dlg) {
        auto& picker = dynamic_cast<CCVPortKindDlg&>(dlg);
        // The index is a position in the list, not a kind; the dialog turns it into m_nKind, which
        // the handler reads after acceptance.
        picker.KindCombo()->setCurrentIndex(pick);
        if (answer == QDialog::Accepted)
            picker.accept();
        else
            picker.reject();
        return picker.result();
    });
    RightClick(pane->RootItem(), CMainPanelNavi::kCmdCreate);
    answer = QDialog::Rejected;
    RightClick(pane->RootItem(), CMainPanelNavi::kCmdCreate);
    // Two clicks but one entry: the accepted round adds kModuleUdp, the rejected one adds nothing.
    EXPECT_EQ(made, (std::vector<int>{kModuleUdp}));
}

} // namespace
} // namespace qvporthub
