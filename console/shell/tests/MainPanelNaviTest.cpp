// The navigation pane: tree fill and refresh, leaf limit, messages from the model, context
// menus and their commands, and the filter dialog.
#include "common/sys/MsgTarget.h"
#include "common/sys/ScriptedMessageBoxes.h"
#include "common/ui/PopupMenu.h"
#include "console/shell/MainPanelNaviFilterDlg.h"
#include "MainPanelNaviFixture.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>

#include <deque>

using namespace navitest;

namespace {

// A live pane publishes its target id in App(), and destroying it withdraws both the id and the
// target.
TEST_F(NaviPaneTest, RegistersItselfWhileAlive)
{
    EXPECT_EQ(App().m_hNaviWnd, pane->TargetId());
    // Copied out because the pane is gone by the time the dead id is tried.
    const auto id = pane->TargetId();
    pane.reset();
    // The pane was destroyed ahead of TearDown, so the services' pointer to it is cleared here.
    services.pane = nullptr;
    EXPECT_EQ(App().m_hNaviWnd, 0u);
    EXPECT_FALSE(qvsys::PostMsg(id, WM_BOX_DATA, 0));
}

// The leaf limit lets one more through than its value: 128 gives leaves 0 to 128, which is 129,
// and SN129 is the first gateway without one.
TEST_F(NaviPaneTest, RefillShowsRootAndLeavesUpToLimitPlusOne)
{
    SetBoxList(Rows(300));
    // Posting only queues the message; the tree appears once WaitFor lets it be handled. The 0
    // asks for a full fill, where 1 in a later test asks for a refresh.
    ASSERT_TRUE(qvsys::PostMsg(App().m_hNaviWnd, WM_BOX_DATA, 0));
    ASSERT_TRUE(qvtest::WaitFor([&] { return Root() != nullptr; }));
    EXPECT_EQ(qvtext::QStringToGbk(Root()->text(0)), "设备列表");
    EXPECT_TRUE(Root()->font(0).bold());
    EXPECT_EQ(CMainPanelNavi::ItemImage(Root()), 4);
    EXPECT_TRUE(Root()->isExpanded());
    EXPECT_EQ(Leaves(), 129);
    EXPECT_EQ(LeafText(0), "dev0");
    EXPECT_EQ(LeafText(128), "dev128");
    EXPECT_EQ(Box("SN129").m_hTreeItem, 0u);

    // The limit is read at each refill: 32 gives 33 leaves, and SN40, which had a leaf before, has
    // its handle set back to 0.
    App().m_nNaviMaxLeaves = 32;
    pane->RefillTree();
    EXPECT_EQ(Leaves(), 33);
    EXPECT_EQ(Box("SN40").m_hTreeItem, 0u);
}

// A refresh needs the root made by an earlier refill. Without it the pane shows an error box, adds
// no items and writes no output lines.
TEST_F(NaviPaneTest, RefreshBeforeFillOnlyReports)
{
    SetBoxList(Rows(3));
    qvsys::CScriptedMessageBoxes boxes;
    pane->RefreshTree();
    EXPECT_EQ(boxes.LastText(), "ProjectLoad Error! Step=1");
    EXPECT_EQ(Root(), nullptr);
    EXPECT_EQ(pane->Tree()->topLevelItemCount(), 0);
    EXPECT_TRUE(services.lines.empty());
}

TEST_F(NaviPaneTest, RefreshUpdatesLeavesAndAddsNewOnes)
{
    SetBoxList({{"A", "a1"}, {"B", "b1"}, {"C", "c1"}});
    pane->RefillTree();
    // Kept to show later that the refresh reuses the same item and does not rebuild it.
    QTreeWidgetItem* b = Item("B");
    SetBoxList({{"A", "a2"}, {"B", "b2", "", 0}, {"D", "d1"}});   // C gone, D new
    ASSERT_TRUE(qvsys::PostMsg(App().m_hNaviWnd, WM_BOX_DATA, 1));
    // The merge has already taken C's leaf away, leaving two, so a count of three means D's was
    // added.
    ASSERT_TRUE(qvtest::WaitFor([&] { return Leaves() == 3 && Item("D"); }));
    EXPECT_EQ(Item("B"), b);   // updated in place
    EXPECT_EQ(LeafText(0), "a2");
    EXPECT_EQ(LeafText(1), "b2");
    EXPECT_EQ(LeafText(2), "d1");
    // B came back with state 0, so its icon changes along with its text.
    EXPECT_EQ(CMainPanelNavi::ItemImage(b), 0);
    EXPECT_EQ(services.lines, (std::vector<std::string>{"0|Auto|更新设备清单...刷新界面..",
                                                         "0|Auto|设备清单更新完毕"}));
}

// Matching ignores case and accepts part of a name: "pump" keeps S1 and S3 ("Pump2") and drops
// "tank".
TEST_F(NaviPaneTest, FilterNarrowsLeavesAndMarksRoot)
{
    SetBoxList({{"S1", "pump", "", 1}, {"S2", "tank", "", 0}, {"S3", "Pump2", "", 0}});
    // In order: enabled, field, text, state. State 0 does not narrow by online state, which is why
    // the offline S3 stays.
    pane->Filter() = {1, 1, "pump", 0};
    pane->RefillTree();
    EXPECT_EQ(qvtext::QStringToGbk(Root()->text(0)), "设备列表 已过滤");
    EXPECT_EQ(Leaves(), 2);
    // Online only, empty text: field still set.
    pane->Filter() = {1, 1, "", 1};
    pane->RefillTree();
    ASSERT_EQ(Leaves(), 1);
    EXPECT_EQ(LeafText(0), "pump");
    // A refresh adds only devices that pass; ones with a leaf stay.
    Box("S2").m_dwState = 1;
    pane->RefreshTree();
    EXPECT_EQ(Leaves(), 2);
    // Switching the filter off also refills at once: S3, still offline, returns as the third leaf,
    // and the root loses its suffix.
    Command(Root(), CMainPanelNavi::kCmdFilterOff);
    EXPECT_EQ(pane->Filter().m_bEnabled, 0);
    EXPECT_EQ(Leaves(), 3);
    EXPECT_EQ(qvtext::QStringToGbk(Root()->text(0)), "设备列表");
}

// The icon combines online state with an open window: closed gateways show 1 online and 0 offline,
// opened ones 5 and 6.
TEST_F(NaviPaneTest, BoxWindowMessageSetsIcon)
{
    SetBoxList({{"ON", "on", "", 1}, {"OFF", "off", "", 0}});
    pane->RefillTree();
    EXPECT_EQ(CMainPanelNavi::ItemImage(Item("ON")), 1);
    EXPECT_EQ(CMainPanelNavi::ItemImage(Item("OFF")), 0);

    Box("ON").m_bWndOpen = 1;
    Box("OFF").m_bWndOpen = 1;
    Box("OFF").m_strName = "renamed";
    // The message carries the gateway's id, not its address, so a handler can find out that the
    // gateway has been deleted meanwhile.
    qvsys::PostMsg(App().m_hNaviWnd, WM_BOX_WINDOW, 0, static_cast<qvsys::LPARAM>(Box("ON").BoxId()));
    qvsys::PostMsg(App().m_hNaviWnd, WM_BOX_WINDOW, 1, static_cast<qvsys::LPARAM>(Box("OFF").BoxId()));
    // OFF was posted last, so once its icon has changed, ON's message has been handled too.
    ASSERT_TRUE(qvtest::WaitFor([&] { return CMainPanelNavi::ItemImage(Item("OFF")) == 6; }));
    EXPECT_EQ(CMainPanelNavi::ItemImage(Item("ON")), 5);
    EXPECT_EQ(qvtext::QStringToGbk(Item("OFF")->text(0)), "renamed");
}

TEST_F(NaviPaneTest, MessagesForRemovedGatewayAreIgnored)
{
    SetBoxList({{"KEEP", "keep"}, {"GONE", "gone"}});
    pane->RefillTree();
    // Taken while the gateway still exists; after the next SetBoxList it can no longer be looked
    // up.
    const auto goneId = static_cast<qvsys::LPARAM>(Box("GONE").BoxId());
    pane->SetCurrentItem(Item("GONE"));
    qvsys::PostMsg(App().m_hNaviWnd, WM_BOX_WINDOW, 1, goneId);
    SetBoxList({{"KEEP", "keep"}});   // deleted before the message arrives
    ASSERT_EQ(App().m_pXDb->FindBoxById(static_cast<std::uint64_t>(goneId)), nullptr);
    // The leaf went during the merge itself, while the window message was still waiting in the
    // queue.
    EXPECT_EQ(Leaves(), 1);

    // A marker message behind it shows the first was delivered.
    Box("KEEP").m_bWndOpen = 1;
    qvsys::PostMsg(App().m_hNaviWnd, WM_BOX_WINDOW, 0, static_cast<qvsys::LPARAM>(Box("KEEP").BoxId()));
    ASSERT_TRUE(qvtest::WaitFor([&] { return CMainPanelNavi::ItemImage(Item("KEEP")) == 5; }));
    EXPECT_EQ(Leaves(), 1);
    // The current item went with it: its commands do nothing.
    EXPECT_EQ(pane->CurrentItem(), nullptr);
    pane->OnCommand(CMainPanelNavi::kCmdOpen);
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(NaviPaneTest, MenusFollowKindRightsAndHost)
{
    SetBoxList({{"S1", "one"}});
    pane->RefillTree();
    using V = std::vector<std::string>;
    EXPECT_EQ(MenuOf(Root()), (V{"显示过滤=50001", "|", "刷新列表=50000-"}));
    pane->Filter().m_bEnabled = 1;
    EXPECT_EQ(MenuOf(Root()),
              (V{"显示过滤 重置=50001", "|", "取消过滤设置=50002", "|", "刷新列表=50000-"}));

    const V tail{"|", "远程编程 模式1(端口映射)=51015", "远程编程 模式2(端口映射)=51016", "|",
                 "通知设备断开重连=51013-", "更新维护=51010", "固件自动升级=51014"};
    // With rights 0 a closed gateway offers open and configure ahead of the common tail.
    V plain{"打开=51003", "|", "配置=51007"};
    plain.insert(plain.end(), tail.begin(), tail.end());
    EXPECT_EQ(MenuOf(Item("S1")), plain);

    // Rights 3 add both Root指派 and 状态修改, and the open window turns 打开 into 关闭.
    App().m_dwRights = 3;
    Box("S1").m_bWndOpen = 1;
    V full{"关闭=51004", "|", "配置=51007", "|", "Root指派=51011", "|", "状态修改=51012"};
    full.insert(full.end(), tail.begin(), tail.end());
    EXPECT_EQ(MenuOf(Item("S1")), full);

    // Rights 2 keep 状态修改 but drop Root指派 with its separator: the 14 entries of the full menu
    // become 12. What the host refuses stays in the menu, disabled.
    App().m_dwRights = 2;
    host.fleet = false;
    host.windows = false;
    const V menu = MenuOf(Item("S1"));
    EXPECT_EQ(menu[0], "关闭=51004-");
    EXPECT_EQ(menu[2], "配置=51007-");
    EXPECT_EQ(menu[4], "状态修改=51012-");
    EXPECT_EQ(menu.size(), 12u);
}

TEST_F(NaviPaneTest, MouseMenuSelectsAndRunsChoice)
{
    SetBoxList({{"S1", "one", "", 1}});
    pane->RefillTree();
    // Given a size and shown so that the rows have real positions; with two rows, y = 190 lies
    // below the last one.
    pane->resize(200, 200);
    pane->show();
    std::vector<std::string> shown;
    // Stands in for the user at the popup: notes the menu's size and picks the configure entry, or
    // nothing if there is none.
    const qvui::CScopedPopupMenuRunner menus([&](QMenu& menu, const QPoint&) -> QAction* {
        shown.push_back(std::to_string(menu.actions().size()));
        for (QAction* a : menu.actions())
            if (a->data().toInt() == CMainPanelNavi::kCmdConfig)
                return a;
        return nullptr;
    });
    const QPoint leaf = pane->Tree()->visualItemRect(Item("S1")).center();
    // One call covers the whole path: the item under the point becomes current in pane and tree,
    // the menu is run, and the choice reaches the host.
    pane->OnContextMenu(leaf, leaf);
    EXPECT_EQ(pane->CurrentItem(), Item("S1"));
    EXPECT_EQ(pane->Tree()->currentItem(), Item("S1"));
    EXPECT_EQ(host.calls, (std::vector<std::string>{"51007 S1"}));

    // Below the last item: no menu.
    pane->OnContextMenu(QPoint(5, 190), QPoint());
    EXPECT_EQ(shown.size(), 1u);

    // Through the tree's events: the mouse shows the menu, the keyboard nothing.
    QWidget* viewport = pane->Tree()->viewport();
    QContextMenuEvent key(QContextMenuEvent::Keyboard, leaf, viewport->mapToGlobal(leaf));
    QApplication::sendEvent(viewport, &key);
    EXPECT_EQ(shown.size(), 1u);
    QContextMenuEvent mouse(QContextMenuEvent::Mouse, leaf, viewport->mapToGlobal(leaf));
    QApplication::sendEvent(viewport, &mouse);
    EXPECT_EQ(shown.size(), 2u);
    // One call came from the direct OnContextMenu, the other from the mouse event.
    EXPECT_EQ(host.calls.size(), 2u);
}

// Seven actions, four recorded calls: the root command on the leaf, the leaf command on the root
// and the double click on the root leave no trace.
TEST_F(NaviPaneTest, DoubleClickOpensOrRaisesAndCommandsNeedTheirKind)
{
    SetBoxList({{"S1", "one"}});
    pane->RefillTree();
    pane->OnDoubleClick(Item("S1"));
    // The recording host opens no window, so the flag is set by hand; the next double click then
    // raises where the first one opened.
    Box("S1").m_bWndOpen = 1;
    pane->OnDoubleClick(Item("S1"));
    Command(Item("S1"), CMainPanelNavi::kCmdClose);
    Command(Item("S1"), CMainPanelNavi::kCmdStateChange);
    Command(Item("S1"), CMainPanelNavi::kCmdFilterOff);   // root command on a leaf
    Command(Root(), CMainPanelNavi::kCmdOpen);            // leaf command on the root
    pane->OnDoubleClick(Root());
    EXPECT_EQ(host.calls,
              (std::vector<std::string>{"open S1", "raise S1", "close S1", "51012 S1"}));

    host.fleet = false;   // not available: not run
    Command(Item("S1"), CMainPanelNavi::kCmdMaintenance);
    EXPECT_EQ(host.calls.size(), 4u);
}

TEST_F(NaviPaneTest, FilterDialogAppliesAndKeepsHistory)
{
    SetBoxList({{"S1", "Pump", "", 1}, {"S2", "tank", "", 1}});
    pane->RefillTree();
    App().m_pUserPrefs->m_lstFilterTexts = {"old"};
    // What the simulated user enters. The runner reads it by reference, so assigning to pick
    // changes the next dialog run.
    struct Pick {
        int field, state;
        QString text;
        bool accept;
    } pick{0, 0, QString(), true};
    std::vector<std::string> seen;
    // Replaces the modal run of the dialog. The state on opening is noted first, before the picks
    // overwrite it.
    pane->SetDialogRunner([&](QDialog& d) {
        auto& dlg = static_cast<CMainPanelNaviFilterDlg&>(d);
        seen.push_back(qvtext::QStringToGbk(dlg.windowTitle()) + "|" +
                       std::to_string(dlg.FieldCombo()->currentIndex()) + "|" +
                       std::to_string(dlg.TextCombo()->count()));
        dlg.FieldCombo()->setCurrentIndex(pick.field);
        dlg.StateCombo()->setCurrentIndex(pick.state);
        dlg.TextCombo()->setEditText(pick.text);
        // The cast makes both returns int; a lambda with a deduced return type may not mix the
        // enum with result().
        if (!pick.accept)
            return int(QDialog::Rejected);
        // Goes through the dialog's own accept, so its handling of the entries is tested too.
        dlg.accept();
        return dlg.result();
    });

    // The text is trimmed and lower-cased, "  PUMP " becoming "pump", and goes to the front of the
    // history. Combo index 0 is stored as field 1.
    pick = {0, 0, QStringLiteral("  PUMP "), true};
    Command(Root(), CMainPanelNavi::kCmdFilter);
    EXPECT_EQ(seen.back(), "导航窗口 过滤显示设置|1|1");   // first use: description and alias
    EXPECT_EQ(pane->Filter().m_strText, "pump");
    EXPECT_EQ(pane->Filter().m_nField, 1);
    EXPECT_EQ(pane->Filter().m_bEnabled, 1);
    ASSERT_EQ(Leaves(), 1);
    EXPECT_EQ(App().m_pUserPrefs->m_lstFilterTexts, (std::deque<std::string>{"pump", "old"}));

    // SN texts are not remembered; the state choice applies.
    pick = {2, 1, QStringLiteral("s2"), true};
    Command(Root(), CMainPanelNavi::kCmdFilter);
    EXPECT_EQ(seen.back(), "导航窗口 过滤显示设置|0|2");
    EXPECT_EQ(pane->Filter().m_nState, 1);
    EXPECT_EQ(App().m_pUserPrefs->m_lstFilterTexts.size(), 2u);
    ASSERT_EQ(Leaves(), 1);
    EXPECT_EQ(LeafText(0), "tank");

    // Cancel changes nothing.
    pick = {1, 2, QStringLiteral("zzz"), false};
    Command(Root(), CMainPanelNavi::kCmdFilter);
    EXPECT_EQ(pane->Filter().m_strText, "s2");
    EXPECT_EQ(Leaves(), 1);
}

// Clearing empties the drop-down list and the stored history but leaves the text being edited,
// here "abc", and marks the history as changed.
TEST_F(NaviPaneTest, FilterDialogClearsHistory)
{
    App().m_pUserPrefs->m_lstFilterTexts = {"a", "b"};
    // The field is stored one above its combo index, so 3 selects index 2; the state is stored as
    // the index itself.
    TNaviFilter filter{1, 3, "abc", 2};
    CMainPanelNaviFilterDlg dlg(filter);
    EXPECT_EQ(dlg.FieldCombo()->currentIndex(), 2);
    EXPECT_EQ(dlg.StateCombo()->currentIndex(), 2);
    EXPECT_EQ(dlg.TextCombo()->count(), 2);
    EXPECT_EQ(dlg.TextCombo()->currentText(), QStringLiteral("abc"));
    dlg.OnClearHistory();
    EXPECT_EQ(dlg.TextCombo()->count(), 0);
    EXPECT_EQ(dlg.TextCombo()->currentText(), QStringLiteral("abc"));
    EXPECT_TRUE(App().m_pUserPrefs->m_lstFilterTexts.empty());
    EXPECT_EQ(App().m_pUserPrefs->m_bTextsChanged, 1);
}

TEST_F(NaviPaneTest, RefreshListMarksTheLinkWindow)
{
    SetBoxList({{"S1", "one"}});
    pane->RefillTree();
    CRMClientWnd rm;
    // Any non-zero value would do: it makes the reset to 0 visible.
    rm.m_tmLastBoxStatus = 12345;
    host.rm = &rm;
    Command(Root(), CMainPanelNavi::kCmdRefreshList);
    EXPECT_EQ(rm.m_bVersionsDiffer, 1);
    EXPECT_EQ(rm.m_tmLastBoxStatus, 0);
    // rm is a local and is destroyed before TearDown runs, so the host must not keep its address.
    host.rm = nullptr;
}

} // namespace
