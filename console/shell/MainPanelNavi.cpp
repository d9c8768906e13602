/*
 * Shows the box list as a tree and turns menu choices and double clicks on it into commands.
 * Posted messages either rebuild the tree, bring it up to date or touch a single leaf. A click
 * records the current item as a kind and a BoxId; OnCommand checks the command, looks the gateway
 * up again and passes it to the root or the leaf handler. Work outside the pane goes through
 * INaviHost. RefillTree has to run before RefreshTree, since it creates the root that new leaves
 * are added to.
 */
#include "console/shell/MainPanelNavi.h"

#include "common/sys/MessageBox.h"
#include "common/sys/Process.h"
#include "common/sys/WindowRegistry.h"
#include "common/text/qt/QtText.h"
#include "common/ui/PopupMenu.h"
#include "common/ui/TrayFallback.h"
#include "console/model/ConsoleServices.h"
#include "console/model/PortHubLaunch.h"
#include "console/model/VQAppState.h"
#include "console/model/XDb.h"
#include "console/platform/RMClientWnd.h"
#include "console/shell/MainPanelNaviFilterDlg.h"
#include "console/shell/MainPanelNaviTreeCtrl.h"
#include "console/shell/NaviHost.h"
#include "console/shell/NaviImages.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

#include <atomic>

namespace qvconsole {
namespace {

// Keys for CXBox::m_hTreeItem, unique in the process, so a key left from another pane or
// an earlier fill never finds a leaf.
std::atomic<std::uintptr_t> g_nextItemKey{1};

// Can be null, so callers test it before use.
CXDb* BoxList() { return App().m_pXDb.get(); }

// Wait cursor for the length of a scope.
class CWaitCursorScope {
public:
    CWaitCursorScope() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~CWaitCursorScope() { QApplication::restoreOverrideCursor(); }
    // Qt keeps override cursors on a stack; a copy of this object would pop one entry too many.
    CWaitCursorScope(const CWaitCursorScope&) = delete;
    CWaitCursorScope& operator=(const CWaitCursorScope&) = delete;
};

// The command id travels in the action's data, where OnContextMenu reads it back. A command that
// is not available stays visible but greyed.
QAction* AddCommand(QMenu& menu, const char* gbkText, int command, bool enabled)
{
    QAction* action = menu.addAction(qvtext::GbkToQString(gbkText));
    action->setData(command);
    action->setEnabled(enabled);
    return action;
}

} // namespace

// The host is borrowed and may be null; the commands that need it are then unavailable.
CMainPanelNavi::CMainPanelNavi(INaviHost* host, QWidget* parent) : QWidget(parent), m_pHost(host)
{
    m_pTree = new CMainPanelNaviTreeCtrl(this);
    m_pTree->setObjectName(QStringLiteral("navi_tree_%1").arg(kIdTree));
    auto* layout = new QVBoxLayout(this);
    // One pixel inside the pane, for the frame paintEvent draws.
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(m_pTree);
    setFocusProxy(m_pTree);

    m_pTree->SetContextMenuHandler(
        [this](const QPoint& pos, const QPoint& global) { OnContextMenu(pos, global); });
    connect(m_pTree, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item, int) { OnDoubleClick(item); });

    App().m_hNaviWnd = TargetId();
}

CMainPanelNavi::~CMainPanelNavi()
{
    // Another pane may have put its own id here since, and that one has to stay. The loop below is
    // just as careful: it clears only keys found in this pane's own map.
    if (App().m_hNaviWnd == TargetId())
        App().m_hNaviWnd = 0;
    // Leave no key behind that a later pane might be asked about.
    if (CXDb* db = BoxList())
        for (const auto& box : db->Boxes())
            if (m_items.count(box->m_hTreeItem))
                box->m_hTreeItem = 0;
}

// Builds the tree from nothing, so the filter is applied afresh to every listed device it reaches.
// The current item survives, being kept as a BoxId: if the device gets a leaf again, CurrentItem
// finds the new one.
void CMainPanelNavi::RefillTree()
{
    if (CXDb* db = BoxList())
        for (const auto& box : db->Boxes())
            box->m_hTreeItem = 0;
    // clear() on the tree deletes the items, so the map and m_pRoot must not keep pointers to
    // them.
    m_items.clear();
    m_pTree->clear();
    m_pRoot = nullptr;

    m_pRoot = new QTreeWidgetItem();
    m_pRoot->setText(0, qvtext::GbkToQString(m_filter.m_bEnabled ? "设备列表 已过滤" : "设备列表"));
    QFont bold = m_pRoot->font(0);
    bold.setBold(true);
    m_pRoot->setFont(0, bold);
    m_pRoot->setData(0, kRoleKind, kKindRoot);
    SetItemImage(m_pRoot, kNaviImageRoot);
    m_pTree->addTopLevelItem(m_pRoot);

    if (CXDb* db = BoxList()) {
        // With a limit of 2, the third leaf brings count to 3, 3 > 2 ends the loop, and three
        // leaves stay.
        int count = 0;
        for (const auto& box : db->Boxes()) {
            if (box->m_bAbsent || !m_filter.Match(*box))
                continue;
            AddBoxItem(*box);
            // Checked after the insertion: the limit plus one leaves at most.
            if (++count > App().m_nNaviMaxLeaves)
                break;
        }
    }
    m_pRoot->setExpanded(true);
}

// Updates in place, which keeps the selection and the existing items. A leaf already shown is
// updated even if it no longer matches the filter, while a device without one gets a leaf only on
// a match, added after the others. No leaf is removed here; that is left to RefillTree and
// DeleteBoxItem.
void CMainPanelNavi::RefreshTree()
{
    if (!m_pRoot) {
        qvsys::QvMessageBox("ProjectLoad Error! Step=1", {}, qvsys::MB_OK, this);
        return;
    }
    Services().WriteOutputLine(0, "Auto", "更新设备清单...刷新界面..");
    CWaitCursorScope wait;
    if (CXDb* db = BoxList()) {
        int count = 0;
        for (const auto& box : db->Boxes()) {
            if (box->m_bAbsent)
                continue;
            if (BoxItem(*box))
                UpdateBoxItem(*box);
            else if (m_filter.Match(*box))
                AddBoxItem(*box);
            else
                continue;
            if (++count > App().m_nNaviMaxLeaves)
                break;
        }
    }
    Services().WriteOutputLine(0, "Auto", "设备清单更新完毕");
    m_pRoot->setExpanded(true);
}

// Needs m_pRoot, and a box without a leaf here, because its key is overwritten. RefillTree clears
// the keys first and RefreshTree asks BoxItem before calling.
QTreeWidgetItem* CMainPanelNavi::AddBoxItem(CXBox& box)
{
    auto* item = new QTreeWidgetItem();
    item->setText(0, qvtext::GbkToQString(NaviLeafText(box)));
    item->setData(0, kRoleKind, kKindBox);
    item->setData(0, kRoleBoxId, QVariant::fromValue<qulonglong>(box.BoxId()));
    SetItemImage(item, NaviLeafImage(box));
    m_pRoot->addChild(item);
    // fetch_add returns the value before the addition, so the first key is 1 and 0 stays free to
    // mean "no leaf".
    const std::uintptr_t key = g_nextItemKey.fetch_add(1);
    m_items[key] = item;
    box.m_hTreeItem = key;
    return item;
}

void CMainPanelNavi::UpdateBoxIcon(CXBox& box)
{
    if (QTreeWidgetItem* item = BoxItem(box))
        SetItemImage(item, NaviLeafImage(box));
}

void CMainPanelNavi::UpdateBoxItem(CXBox& box)
{
    if (QTreeWidgetItem* item = BoxItem(box)) {
        item->setText(0, qvtext::GbkToQString(NaviLeafText(box)));
        SetItemImage(item, NaviLeafImage(box));
    }
}

// The map entry goes before the item, so BoxItem cannot return a deleted leaf. Deleting a
// QTreeWidgetItem also takes it out of its parent.
void CMainPanelNavi::DeleteBoxItem(CXBox& box)
{
    QTreeWidgetItem* item = BoxItem(box);
    if (item) {
        m_items.erase(box.m_hTreeItem);
        delete item;
    }
    box.m_hTreeItem = 0;
}

// Null for key 0, for a key this pane did not give out, and for a leaf that carries another BoxId.
// Callers can therefore pass any live box without checking it first.
QTreeWidgetItem* CMainPanelNavi::BoxItem(const CXBox& box) const
{
    if (box.m_hTreeItem == 0)
        return nullptr;
    const auto it = m_items.find(box.m_hTreeItem);
    if (it == m_items.end())
        return nullptr;
    // A key is only ever given to one gateway; the check keeps that true by construction.
    if (it->second->data(0, kRoleBoxId).toULongLong() != box.BoxId())
        return nullptr;
    return it->second;
}

// Looks the gateway up by id on each call, so a leaf still on screen may give null once its device
// has left the list.
CXBox* CMainPanelNavi::BoxOf(const QTreeWidgetItem* item) const
{
    if (!item || item->data(0, kRoleKind).toInt() != kKindBox)
        return nullptr;
    CXDb* db = BoxList();
    return db ? db->FindBoxById(item->data(0, kRoleBoxId).toULongLong()) : nullptr;
}

int CMainPanelNavi::ItemImage(const QTreeWidgetItem* item)
{
    return item ? item->data(0, kRoleImage).toInt() : -1;
}

// The number is stored next to the icon because an icon cannot be turned back into it; ItemImage
// returns this number.
void CMainPanelNavi::SetItemImage(QTreeWidgetItem* item, int image)
{
    item->setData(0, kRoleImage, image);
    item->setIcon(0, NaviImageIcon(image));
}

// Worked out anew on each call, from BoxId to box to key to leaf, and null as soon as one of these
// steps fails.
QTreeWidgetItem* CMainPanelNavi::CurrentItem() const
{
    if (m_nCurrentKind == kKindRoot)
        return m_pRoot;
    if (m_nCurrentKind == kKindBox)
        if (CXDb* db = BoxList())
            if (CXBox* box = db->FindBoxById(m_nCurrentBoxId))
                return BoxItem(*box);
    return nullptr;
}

// A null item sets kind 0, which CurrentItem reports as no item.
void CMainPanelNavi::SetCurrentItem(QTreeWidgetItem* item)
{
    m_nCurrentKind = item ? item->data(0, kRoleKind).toInt() : 0;
    m_nCurrentBoxId = m_nCurrentKind == kKindBox ? item->data(0, kRoleBoxId).toULongLong() : 0;
}

// Used twice: to grey menu entries and again in OnCommand before anything runs. The host commands
// are true only with a host, and that is what lets OnRootCommand and OnBoxCommand use m_pHost
// without a test of their own.
bool CMainPanelNavi::IsCommandAvailable(int command) const
{
    switch (command) {
    case kCmdRefreshList:
    case kCmdRelogin:
        return m_pHost && m_pHost->RMClient();
    case kCmdOpen:
    case kCmdClose:
        return m_pHost && m_pHost->CanOpenBoxWindows();
    case kCmdConfig:
    case kCmdMaintenance:
    case kCmdRootAssign:
    case kCmdStateChange:
    case kCmdAutoUpgrade:
        return m_pHost && m_pHost->CanRun(command);
    case kCmdFilter:
    case kCmdFilterOff:
    case kCmdPortHub:
    case kCmdPortHubV3:
        return true;
    default:
        return false;
    }
}

std::unique_ptr<QMenu> CMainPanelNavi::BuildContextMenu()
{
    QTreeWidgetItem* item = CurrentItem();
    if (!item)
        return nullptr;
    auto menu = std::make_unique<QMenu>(this);
    auto add = [&](const char* text, int command) {
        AddCommand(*menu, text, command, IsCommandAvailable(command));
    };
    if (item == m_pRoot) {
        if (m_filter.m_bEnabled) {
            add("显示过滤 重置", kCmdFilter);
            menu->addSeparator();
            add("取消过滤设置", kCmdFilterOff);
        } else {
            add("显示过滤", kCmdFilter);
        }
        menu->addSeparator();
        add("刷新列表", kCmdRefreshList);
        return menu;
    }
    CXBox* box = BoxOf(item);
    if (!box)
        return nullptr;
    if (box->m_bWndOpen)
        add("关闭", kCmdClose);
    else
        add("打开", kCmdOpen);
    menu->addSeparator();
    add("配置", kCmdConfig);
    // Rights decide whether an entry appears at all, availability only whether it is greyed.
    // Rights 2 shows the state change alone, 3 shows the Root assignment too.
    const std::uint32_t rights = App().m_dwRights;
    if (rights & 1u) {
        menu->addSeparator();
        add("Root指派", kCmdRootAssign);
    }
    if (rights & 2u) {
        menu->addSeparator();
        add("状态修改", kCmdStateChange);
    }
    menu->addSeparator();
    add("远程编程 模式1(端口映射)", kCmdPortHub);
    add("远程编程 模式2(端口映射)", kCmdPortHubV3);
    menu->addSeparator();
    add("通知设备断开重连", kCmdRelogin);
    add("更新维护", kCmdMaintenance);
    add("固件自动升级", kCmdAutoUpgrade);
    return menu;
}

void CMainPanelNavi::OnContextMenu(const QPoint& pos, const QPoint& global)
{
    QTreeWidgetItem* item = m_pTree->itemAt(pos);
    if (!item)
        return;
    // This call moves the visible selection; the next one records the item that commands act on.
    m_pTree->setCurrentItem(item);
    SetCurrentItem(item);
    std::unique_ptr<QMenu> menu = BuildContextMenu();
    if (!menu)
        return;
    // Messages may change the tree while the menu is open, so item is not used after this point;
    // OnCommand starts from the recorded kind and id.
    QAction* chosen = qvui::RunPopupMenu(std::move(menu), global);
    if (chosen && chosen->isEnabled())
        OnCommand(chosen->data().toInt());
}

void CMainPanelNavi::OnDoubleClick(QTreeWidgetItem* item)
{
    if (!item)
        return;
    SetCurrentItem(item);
    if (CXBox* box = BoxOf(item))
        OpenOrRaise(*box);
}

// An open window is raised even when the host currently allows no new ones; CanOpenBoxWindows
// matters only for opening. On a double click this is the only place it is asked.
void CMainPanelNavi::OpenOrRaise(CXBox& box)
{
    if (!m_pHost)
        return;
    if (box.m_bWndOpen) {
        m_pHost->RaiseBoxWindow(box);
    } else if (m_pHost->CanOpenBoxWindows()) {
        CWaitCursorScope wait;
        m_pHost->OpenBoxWindow(box);
    }
}

// Availability is asked again because it can change while the menu is open. The ranges then tie
// commands to their kind of item: 50000 to 50002 for the root, 51003 to 51016 for a leaf, so 51003
// with the root current does nothing. Unused numbers inside a range were already refused by
// IsCommandAvailable.
void CMainPanelNavi::OnCommand(int command)
{
    if (!IsCommandAvailable(command))
        return;
    if (m_nCurrentKind == kKindRoot) {
        if (m_pRoot && command >= kCmdRefreshList && command <= kCmdFilterOff)
            OnRootCommand(command);
        return;
    }
    if (m_nCurrentKind != kKindBox || command < kCmdOpen || command > kCmdPortHubV3)
        return;
    CXDb* db = BoxList();
    CXBox* box = db ? db->FindBoxById(m_nCurrentBoxId) : nullptr;
    // A leaf deleted since (the device removed by the state-change window) is no item.
    if (box && BoxItem(*box))
        OnBoxCommand(command, *box);
}

void CMainPanelNavi::OnRootCommand(int command)
{
    switch (command) {
    case kCmdRefreshList:
        // The link's pacing then asks for the device list once 180 s have passed since the
        // last request.
        if (CRMClientWnd* rm = m_pHost->RMClient()) {
            rm->m_bVersionsDiffer = 1;
            rm->m_tmLastBoxStatus = 0;
        }
        break;
    case kCmdFilter: {
        // The dialog works on m_filter by reference but writes it only on OK, so a cancel leaves
        // nothing to undo. A runner that has been set takes the place of exec().
        CMainPanelNaviFilterDlg dlg(m_filter, this);
        const int result = m_dialogRunner ? m_dialogRunner(dlg) : dlg.exec();
        if (result == QDialog::Accepted)
            RefillTree();
        break;
    }
    case kCmdFilterOff:
        // Only the switch is cleared; field, state and text stay and fill the dialog the next time
        // it opens.
        m_filter.m_bEnabled = 0;
        RefillTree();
        break;
    default:
        break;
    }
}

void CMainPanelNavi::OnBoxCommand(int command, CXBox& box)
{
    switch (command) {
    case kCmdOpen:
        OpenOrRaise(box);
        break;
    case kCmdClose:
        if (box.m_bWndOpen)
            m_pHost->CloseBoxWindow(box);
        break;
    case kCmdRelogin:
        Relogin(box);
        break;
    case kCmdPortHub:
    case kCmdPortHubV3: {
        // Picks the program as well as the window tag, which have to belong together for the
        // running window to be found.
        const bool v3 = command == kCmdPortHubV3;
        const std::string exe = v3 ? kPortHubV3Exe : kPortHubExe;
        // Without a tray the running program sits minimised, not in the tray the message points
        // at: bring it to the front instead.
        if (!qvui::TrayAvailable() && qvsys::IsProcessRunning(PortHubProgramPath(exe))) {
            const std::string prop = qvsys::MainWndPropName(App().m_strAppDir, v3 ? qvsys::kTagPortHubV3 : qvsys::kTagPortHub);
            qvsys::CWindowRegistry::BringToFront(qvsys::CWindowRegistry::FindWindow(prop));
            break;
        }
        StartPortHub(exe, box, this);
        break;
    }
    case kCmdConfig:
    case kCmdMaintenance:
    case kCmdRootAssign:
    case kCmdStateChange:
    case kCmdAutoUpgrade:
        m_pHost->Run(command, box);
        break;
    default:
        break;
    }
}

void CMainPanelNavi::Relogin(CXBox& box)
{
    // The SN is copied first: the gateway may go while the question is open.
    const std::string sn = box.m_strSN;
    const std::uint64_t boxId = box.BoxId();
    if (qvsys::QvMessageBox("该操作将会强迫设备断开当前连接重新登录!", "提示", qvsys::MB_YESNO, this) !=
        qvsys::IDYES)
        return;
    // The list, the link and the gateway are looked up again after the question, since each may
    // have changed while it was open. From here on only the copied SN and id are used, not box.
    CXDb* db = BoxList();
    CRMClientWnd* rm = m_pHost ? m_pHost->RMClient() : nullptr;
    if (!rm || !db || !db->FindBoxById(boxId))
        return;
    rm->SendKMsg(sn, 0, 0, std::string(), KMSG_BOX_RELOGIN, 0, 0, std::string(), nullptr, 0);
}

// WM_BOX_DATA concerns the whole tree: wParam 0 rebuilds it, 1 updates it. WM_BOX_WINDOW concerns
// one device, with its BoxId in lParam: 0 renews the icon, 1 the text as well. Other values are
// ignored.
void CMainPanelNavi::OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam)
{
    if (code == WM_BOX_DATA) {
        if (wParam == 0)
            RefillTree();
        else if (wParam == 1)
            RefreshTree();
        return;
    }
    if (code == WM_BOX_WINDOW) {
        CXDb* db = BoxList();
        // A gateway removed from the list after the message was posted is not found.
        CXBox* box = db ? db->FindBoxById(static_cast<std::uint64_t>(lParam)) : nullptr;
        if (!box)
            return;
        if (wParam == 0)
            UpdateBoxIcon(*box);
        else if (wParam == 1)
            UpdateBoxItem(*box);
    }
}

void CMainPanelNavi::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    QPainter p(this);
    p.setPen(palette().color(QPalette::Dark));
    // drawRect with a one-pixel pen covers one pixel more than the given width and height. For a
    // pane of 200 by 100 the rectangle is 199 by 99, so the right and bottom lines fall on pixels
    // 199 and 99, still inside.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace qvconsole
