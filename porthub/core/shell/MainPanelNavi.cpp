/*
 * Shows the manager's channels as children of one root item and turns clicks on those items into
 * commands. A context menu or double click first stores its item in m_pCurrent; the menu's entries
 * and the command that runs are then chosen from that item's kind. The link between channel and
 * item lives in the channel's m_hTreeItem, so adding, removing and destroying the pane must keep
 * it in step. Change notices come in through OnMessage and renew the text of one item. Deletion
 * may put itself off and start again later from the channel's id.
 */
#include "porthub/core/shell/MainPanelNavi.h"

#include "common/sys/MessageBox.h"
#include "common/text/qt/QtText.h"
#include "common/ui/ModalExit.h"
#include "common/ui/PopupMenu.h"
#include "porthub/core/links/RTLinkDefs.h"
#include "porthub/core/model/ChannelRunWnd.h"
#include "porthub/core/model/Module.h"
#include "porthub/core/model/ModuleMgr.h"
#include "porthub/core/model/PortHubState.h"
#include "porthub/core/shell/MainPanelNaviTreeCtrl.h"
#include "porthub/core/shell/ModuleDoc.h"
#include "porthub/core/shell/ModuleFrame.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <QTimer>

namespace qvporthub {

namespace {

QIcon ImageIcon(int image)
{
    return QApplication::style()->standardIcon(image == 0 ? QStyle::SP_DirIcon
                                                          : QStyle::SP_FileIcon);
}

void SetImage(QTreeWidgetItem* item, int image)
{
    item->setData(0, CMainPanelNavi::kRoleImage, image);
    item->setIcon(0, ImageIcon(image));
}

} // namespace

CMainPanelNavi::CMainPanelNavi(QWidget* parent) : QWidget(parent)
{
    // The pane is passed twice, as the receiver of clicks and as the Qt parent that deletes the
    // tree.
    m_pTree = new CMainPanelNaviTreeCtrl(this, this);
    setFocusPolicy(Qt::StrongFocus);
    setFocusProxy(m_pTree);
    PortHubApp().m_hNaviWnd = TargetId();

    m_pTree->clear();
    m_pRoot = new QTreeWidgetItem(m_pTree);
    m_pRoot->setText(0, qvtext::GbkToQString(kRootText));
    QFont bold = m_pRoot->font(0);
    bold.setBold(true);
    m_pRoot->setFont(0, bold);
    SetImage(m_pRoot, 0);
    m_pRoot->setData(0, kRoleKind, kKindRoot);
    // The address is kept as a number and serves only for the comparison in FindManagerItem. With
    // no manager yet it is 0, and LoadChannels then finds no item.
    m_pRoot->setData(0, kRoleObject,
                     QVariant::fromValue<qulonglong>(
                         reinterpret_cast<std::uintptr_t>(PortHubApp().m_pModuleMgr.get())));
    m_pRoot->setExpanded(true);
}

CMainPanelNavi::~CMainPanelNavi()
{
    // The channels outlive the pane: leave none holding an item of this tree.
    if (CModuleMgr* mgr = PortHubApp().m_pModuleMgr.get())
        for (const auto& module : mgr->Modules())
            module->m_hTreeItem = nullptr;
    // Cleared only while the id is still this pane's own, so another pane that has registered
    // since keeps its entry.
    if (PortHubApp().m_hNaviWnd == TargetId())
        PortHubApp().m_hNaviWnd = 0;
}

QTreeWidgetItem* CMainPanelNavi::FindManagerItem(const CModuleMgr& mgr) const
{
    const auto want = QVariant::fromValue<qulonglong>(reinterpret_cast<std::uintptr_t>(&mgr));
    // Depth first from the top.
    std::vector<QTreeWidgetItem*> stack;
    // Pushed last to first, so the stack gives them back in order: for A, B it pushes B, then A,
    // and visits A first.
    for (int i = m_pTree->topLevelItemCount() - 1; i >= 0; --i)
        stack.push_back(m_pTree->topLevelItem(i));
    while (!stack.empty()) {
        QTreeWidgetItem* item = stack.back();
        stack.pop_back();
        if (ItemKind(item) == kKindRoot && item->data(0, kRoleObject) == want)
            return item;
        for (int i = item->childCount() - 1; i >= 0; --i)
            stack.push_back(item->child(i));
    }
    return nullptr;
}

void CMainPanelNavi::LoadChannels(CModuleMgr& mgr)
{
    QTreeWidgetItem* item = FindManagerItem(mgr);
    if (!item) {
        qvsys::QvMessageBox("ProjectLoad Error! Step=1", {}, qvsys::MB_OK, this);
        return;
    }
    // Nothing is cleared beforehand. A second load of the same channels would add a second item
    // for each, and m_hTreeItem would know just the newer one.
    for (const auto& module : mgr.Modules())
        AddChannelItem(*module);
    item->setExpanded(true);
}

void CMainPanelNavi::AddChannelItem(CModule& module)
{
    auto* item = new QTreeWidgetItem(m_pRoot);
    item->setText(0, qvtext::GbkToQString(module.Describe()));
    SetImage(item, 1);
    item->setData(0, kRoleKind, kKindChannel);
    module.m_hTreeItem = item;
    // Opens the root when the owner counts exactly one channel; with two or more, a root the user
    // has collapsed stays collapsed.
    if (module.m_pOwner && module.m_pOwner->Count() == 1)
        m_pRoot->setExpanded(true);
}

void CMainPanelNavi::RemoveChannelItem(CModule& module)
{
    auto* item = static_cast<QTreeWidgetItem*>(module.m_hTreeItem);
    if (!item)
        return;
    // Both references go before the item does. A stale m_pCurrent would be read by the next
    // ItemKind call. Deleting the item also takes it out of the tree.
    module.m_hTreeItem = nullptr;
    if (item == m_pCurrent)
        m_pCurrent = nullptr;
    delete item;
}

long CMainPanelNavi::OnChannelNotify(qvsys::WPARAM wParam, qvsys::LPARAM lParam)
{
    if (wParam != 1)
        return 0;
    CModuleMgr* mgr = PortHubApp().m_pModuleMgr.get();
    if (!mgr)
        return 0;
    // The address is only compared until it is found among the live channels.
    for (const auto& module : mgr->Modules()) {
        if (reinterpret_cast<qvsys::LPARAM>(module.get()) != lParam)
            continue;
        if (auto* item = static_cast<QTreeWidgetItem*>(module->m_hTreeItem))
            item->setText(0, qvtext::GbkToQString(module->Describe()));
        break;
    }
    return 0;
}

void CMainPanelNavi::OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam)
{
    if (code == WM_CHANNEL_NOTIFY)
        OnChannelNotify(wParam, lParam);
}

QTreeWidgetItem* CMainPanelNavi::ItemOf(const CModule& module)
{
    return static_cast<QTreeWidgetItem*>(module.m_hTreeItem);
}

CModule* CMainPanelNavi::ChannelOf(const QTreeWidgetItem* item) const
{
    // The kind is read from the item itself, so the item must still exist; RemoveChannelItem keeps
    // that true for m_pCurrent by resetting it.
    if (!item || ItemKind(item) != kKindChannel)
        return nullptr;
    CModuleMgr* mgr = PortHubApp().m_pModuleMgr.get();
    if (!mgr)
        return nullptr;
    for (const auto& module : mgr->Modules())
        if (module->m_hTreeItem == item)
            return module.get();
    return nullptr;
}

int CMainPanelNavi::ItemKind(const QTreeWidgetItem* item)
{
    // An item without a stored kind also gives 0, which matches neither kKindRoot (1) nor
    // kKindChannel (2).
    return item ? item->data(0, kRoleKind).toInt() : 0;
}

std::unique_ptr<QMenu> CMainPanelNavi::BuildContextMenu()
{
    const int kind = ItemKind(m_pCurrent);
    if (kind != kKindRoot && kind != kKindChannel)
        return nullptr;
    auto menu = std::make_unique<QMenu>(this);
    auto add = [&menu](const char* text, int id) {
        // The id travels in the action's data and is read back in OnContextMenu once an entry is
        // chosen.
        menu->addAction(qvtext::GbkToQString(text))->setData(id);
    };
    if (kind == kKindRoot) {
        add("创建", kCmdCreate);
    } else {
        add("控制", kCmdControl);
        menu->addSeparator();
        add("删除", kCmdDelete);
    }
    return menu;
}

void CMainPanelNavi::OnContextMenu(const QPoint& pos, const QPoint& global)
{
    // A negative x marks a request that did not come from the mouse: it gets no item and no menu,
    // just the focus, like a click on empty space.
    QTreeWidgetItem* item = pos.x() >= 0 ? m_pTree->itemAt(pos) : nullptr;
    if (!item) {
        m_pTree->setFocus();
        return;
    }
    m_pTree->setCurrentItem(item);
    // Must be set before the menu is built, since BuildContextMenu and OnCommand both work from
    // m_pCurrent and not from an argument.
    m_pCurrent = item;
    m_pTree->setFocus();
    std::unique_ptr<QMenu> menu = BuildContextMenu();
    if (!menu)
        return;
    QAction* chosen = qvui::RunPopupMenu(std::move(menu), global);
    if (chosen)
        OnCommand(chosen->data().toInt());
}

void CMainPanelNavi::OnDoubleClick(QTreeWidgetItem* item)
{
    if (!item)
        return;
    m_pCurrent = item;
    // The root yields no channel here, so a double click on it does no more than make it current.
    if (CModule* module = ChannelOf(item))
        if (IChannelRunWnd* wnd = module->RunWnd())
            wnd->ShowRunWnd();
}

void CMainPanelNavi::OnCommand(int command)
{
    // Read afresh when the command runs: if the item was removed while the menu was open,
    // m_pCurrent is null, the kind is 0 and no command takes effect.
    const int kind = ItemKind(m_pCurrent);
    switch (command) {
    case kCmdCreate:
        // Passes kind -1 and show-settings 1. The callback is tested because calling an empty
        // std::function throws.
        if (kind == kKindRoot && m_createChannel)
            m_createChannel(-1, 1);
        break;
    case kCmdControl:
        if (CModule* module = ChannelOf(m_pCurrent))
            if (IChannelRunWnd* wnd = module->RunWnd())
                wnd->ShowRunWnd();
        break;
    case kCmdDelete:
        if (CModule* module = ChannelOf(m_pCurrent))
            DeleteChannel(*module);
        break;
    default:
        break;
    }
}

void CMainPanelNavi::DeleteChannel(CModule& module)
{
    if (module.m_bRunning) {
        qvsys::QvMessageBox("该端口正在映射运行,请先停止,然后删除!", "提示", qvsys::MB_OK, this);
        return;
    }
    CModuleMgr* mgr = PortHubApp().m_pModuleMgr.get();
    if (!mgr)
        return;
    // A question, dialog or menu of the channel's run window or of its document's window waits
    // in its own loop with the window's code under it: it ends first, as its cancel, and the
    // channel goes once that code has returned (found again by id, from the pane's own queue,
    // not from the window's).
    for (QWidget* wnd : {dynamic_cast<QWidget*>(module.RunWnd()), static_cast<QWidget*>(module.m_pFrame)}) {
        // The cast to QWidget gives null when there is no run window or it is not a widget; such
        // an entry is skipped.
        if (!wnd || !qvui::ModalLoopWithin(*wnd))
            continue;
        // The id is copied because the channel may be gone when the callback runs; FindById then
        // finds nothing and the deletion ends quietly.
        const std::uint32_t id = module.Id();
        qvui::AfterModalLoopsWithin(*wnd, [this, id] {
            // The retry goes through DeleteChannel from the top, so a channel started in the
            // meantime is refused, and a loop in the second window is waited for in its turn. Qt
            // drops the timer call if the pane is destroyed first.
            QTimer::singleShot(0, this, [this, id] {
                if (CModuleMgr* again = PortHubApp().m_pModuleMgr.get())
                    if (CModule* channel = again->FindById(id))
                        DeleteChannel(*channel);
            });
        });
        return;
    }
    // An open channel window would keep pointing at the deleted channel: close it first.
    if (module.m_pDoc)
        module.m_pDoc->OnCloseDocument();
    // Needs the live channel, as it reads and clears m_hTreeItem, so it comes before the manager
    // gives the channel up.
    RemoveChannelItem(module);
    // Remove hands ownership back, and the manager's own static DeleteChannel, not this method,
    // ends the channel. From here on the module reference must not be used.
    if (std::unique_ptr<CModule> owned = mgr->Remove(&module))
        CModuleMgr::DeleteChannel(std::move(owned));
    mgr->SetDirty();
}

void CMainPanelNavi::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Dark));
    // A one-pixel pen draws one pixel beyond the rectangle's width and height. For a pane of 200
    // by 100 the rectangle is 199 by 99, which keeps the right and bottom edges visible.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void CMainPanelNavi::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // One pixel is left free on each side for the border from paintEvent: a pane of 200 by 100
    // gives a tree of 198 by 98.
    m_pTree->setGeometry(rect().adjusted(1, 1, -1, -1));
}

void CMainPanelNavi::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    m_pTree->setFocus();
}

} // namespace qvporthub
