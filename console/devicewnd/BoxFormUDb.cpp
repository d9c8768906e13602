/*
 * Shows a gateway's tag database as a tree beside a set of tag reports and turns tree commands
 * into requests to the gateway. Tree and groups are tied by numeric ids: an item stores its id,
 * m_items maps the id to item and group, and the group holds the same id in m_hItem. A change of
 * selection or tab goes through ShowSelectedGroup to the report in view, while news from the
 * gateway enters through OnBoxData and OnPageMessage. m_items and the reports hold plain pointers
 * into the library, so ResetTagReport has to run before the library is replaced and BuildTree
 * after it.
 */
#include "console/devicewnd/BoxFormUDb.h"

#include "common/text/StringFormat.h"
#include "common/text/qt/QtText.h"
#include "common/wire/BinArchive.h"
#include "console/devicewnd/BoxDoc.h"
#include "console/devicewnd/BoxFormUDbTagReport.h"
#include "console/devicewnd/ItemMenu.h"
#include "console/devicewnd/UDbTagExceptionWnd.h"
#include "console/devicewnd/UDbTagFODWnd.h"
#include "console/model/UDb.h"
#include "console/model/XBox.h"
#include "console/model/XDb.h"
#include "console/platform/KMsgReplyHandler.h"
#include "console/platform/RMClientWnd.h"

#include <QHBoxLayout>
#include <QSplitter>
#include <QTabWidget>
#include <QTreeWidget>

namespace qvconsole {

namespace {

// The position is the tab index that ShowSelectedGroup hands to the report, so moving a caption
// here would put it over another type's list.
const char* const kTabCaptions[CBoxFormUDb::kTabCount] = {
    "全部", "模拟量", "数字量", "信号量", "累积量", "字符量", "控制量",
    "数据块", "事件点", "设备点", "系统变量", "设备属性",
};

// Tree item ids are unique for the whole run, so an id of a page or tree that is gone
// never names an item of another.
std::uintptr_t NextItemId()
{
    // The increment comes first, so ids start at 1 and 0 stays free to mean that a group has no
    // tree item.
    static std::uintptr_t last = 0;
    return ++last;
}

void SetItemImage(QTreeWidgetItem& item, int image, int selImage)
{
    item.setData(0, CBoxFormUDb::kRoleImage, image);
    item.setData(0, CBoxFormUDb::kRoleSelImage, selImage);
}

} // namespace

CBoxFormUDb::CBoxFormUDb(CBoxDoc& doc, QWidget* parent)
    : CBoxForm(doc, parent), m_pTree(new QTreeWidget(this)), m_pTabs(new QTabWidget(this))
{
    // The reports reach the write and exception windows through this pointer, so it is set before
    // they are created.
    doc.m_pUDbPage = this;
    m_pTree->setObjectName(QString::number(kIdTree));
    m_pTree->setHeaderHidden(true);
    m_pTree->setRootIsDecorated(true);
    m_pTree->setContextMenuPolicy(Qt::CustomContextMenu);
    m_pTabs->setObjectName(QString::number(kIdTabs));
    for (int t = 0; t < kTabCount; ++t) {
        m_reports[static_cast<std::size_t>(t)] = new CBoxFormUDbTagReport(doc, m_pTabs);
        m_pTabs->addTab(m_reports[static_cast<std::size_t>(t)], qvtext::GbkToQString(kTabCaptions[t]));
    }
    m_pTabs->setCurrentIndex(0);

    auto* split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(m_pTree);
    split->addWidget(m_pTabs);
    split->setStretchFactor(1, 1);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(split);

    // Connected only after the tabs are in: adding the first tab makes it current and would
    // otherwise run ShowSelectedGroup on a half-built page.
    connect(m_pTree, &QTreeWidget::currentItemChanged, this, [this] { ShowSelectedGroup(); });
    connect(m_pTabs, &QTabWidget::currentChanged, this, [this] { ShowSelectedGroup(); });
    connect(m_pTree, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { OnTreeContextMenu(pos); });

    // Enters this page as the library's target; LetGoOfBox takes the entry back.
    if (doc.m_pBox && doc.m_pBox->m_pUDb)
        doc.m_pBox->m_pUDb->m_hPage = TargetId();
    BuildTree();
    SetTimer(kStateTimer, kStateTimerMs);
    m_pFODWnd = new CUDbTagFODWnd(this);
    m_pExceptionWnd = new CUDbTagExceptionWnd(this);
}

CBoxFormUDb::~CBoxFormUDb()
{
    KillAllTimers();
    // Cleared only while it still names this page, so a page entered later for the same document
    // keeps its place.
    if (Doc().m_pUDbPage == this)
        Doc().m_pUDbPage = nullptr;
    // Virtual dispatch inside a destructor stops at this class, and the qualified name shows it.
    // The call has to happen here, while m_pTree still exists: the base class deletes the child
    // widgets afterwards.
    CBoxFormUDb::LetGoOfBox();
}

// Cuts the ties in both directions: the library forgets the page and the groups lose their item
// ids. A second call does no harm, because m_hPage no longer matches and m_items is empty.
void CBoxFormUDb::LetGoOfBox()
{
    CXBox* box = Doc().m_pBox;
    if (box && box->m_pUDb && box->m_pUDb->m_hPage == TargetId())
        box->m_pUDb->m_hPage = 0;
    ClearTree();
}

CBoxFormUDbTagReport* CBoxFormUDb::Report(int tab) const
{
    // An index out of range gives null, including the -1 that QTabWidget reports when it has no
    // current tab.
    return tab >= 0 && tab < kTabCount ? m_reports[static_cast<std::size_t>(tab)] : nullptr;
}

CBoxFormUDbTagReport* CBoxFormUDb::CurrentReport() const
{
    return Report(m_pTabs->currentIndex());
}

// 0 stands for no library: OnTimer then sends nothing and the root menu offers only the fetch.
std::uint32_t CBoxFormUDb::Version() const
{
    const CXBox* box = Doc().m_pBox;
    return box && box->m_pUDb ? box->m_pUDb->m_dwVersion : 0;
}

// Dereferences the groups in m_items, so it must run while they are still alive. An m_hItem that
// has meanwhile been given another id is left alone.
void CBoxFormUDb::ClearTree()
{
    // The groups may be deleted right after this: they must not keep ids of this tree.
    for (auto& [id, entry] : m_items)
        if (entry.group && entry.group->m_hItem == id)
            entry.group->m_hItem = 0;
    m_items.clear();
    m_pRoot = nullptr;
    // Without the block, clearing would change the current item and run ShowSelectedGroup in the
    // middle of the teardown.
    const QSignalBlocker block(m_pTree);
    m_pTree->clear();
}

QTreeWidgetItem* CBoxFormUDb::AddItem(CUDbGroup& group, QTreeWidgetItem* parent, const std::string& text,
                                      int image, int selImage)
{
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_pTree);
    item->setText(0, qvtext::GbkToQString(text));
    SetItemImage(*item, image, selImage);
    // The id goes to three places, the item's role, m_items and the group. GroupOf starts from the
    // first and ItemOf from the last, so all three must agree.
    const std::uintptr_t id = NextItemId();
    item->setData(0, kRoleItemId, QVariant::fromValue<quint64>(id));
    m_items[id] = {item, &group};
    group.m_hItem = id;
    return item;
}

void CBoxFormUDb::InsertChildren(CUDbGroup& group, QTreeWidgetItem* parent)
{
    for (const auto& child : group.m_arrGroups) {
        // One state image serves for both the normal and the selected look; OnPageMessage later
        // replaces both together too.
        const int image = child->GetStateImage();
        QTreeWidgetItem* item = AddItem(*child, parent, child->m_strName + " [" + child->m_strDesc + "]", image, image);
        // The loader bounds the nesting, so this recursion stays shallow.
        InsertChildren(*child, item);
    }
}

// Builds from nothing, so branches the user had opened are closed again and the selection returns
// to the root.
void CBoxFormUDb::BuildTree()
{
    ClearTree();
    // The report in view is left out because ShowSelectedGroup gives it the root once the tree is
    // built.
    for (CBoxFormUDbTagReport* report : m_reports)
        if (report && report != CurrentReport())
            report->Reset();
    CXBox* box = Doc().m_pBox;
    if (!box || !box->m_pUDb)
        return;
    CUDb& udb = *box->m_pUDb;
    {
        // Keeps setCurrentItem from filling the report early; the block ends with this scope, and
        // the call below does it once.
        const QSignalBlocker block(m_pTree);
        // The text stays empty here because SetRootText writes it, as it also does for later
        // updates.
        m_pRoot = AddItem(udb, nullptr, {}, 1, 0);
        SetRootText();
        QFont bold = m_pRoot->font(0);
        bold.setBold(true);
        m_pRoot->setFont(0, bold);
        InsertChildren(udb, m_pRoot);
        m_pRoot->setExpanded(true);
        m_pTree->setCurrentItem(m_pRoot);
    }
    m_pTree->setFocus();
    ShowSelectedGroup();
}

void CBoxFormUDb::SetRootText()
{
    const CXBox* box = Doc().m_pBox;
    if (!m_pRoot || !box || !box->m_pUDb)
        return;
    const CUDb& udb = *box->m_pUDb;
    // The mask keeps the shown refresh count within 0 to 65535, so 65535 is followed by 0.
    m_pRoot->setText(0, qvtext::GbkToQString(qvtext::FormatStdString(
                            "设备库 Ver:%u IoU:%u", udb.m_dwVersion, udb.m_wRefreshCount & 0xFFFFu)));
}

// The group is compared as well as the id, so a stale m_hItem yields null and not the item of
// another group.
QTreeWidgetItem* CBoxFormUDb::ItemOf(const CUDbGroup& group) const
{
    auto it = m_items.find(group.m_hItem);
    return it != m_items.end() && it->second.group == &group ? it->second.item : nullptr;
}

CUDbGroup* CBoxFormUDb::GroupOf(const QTreeWidgetItem* item) const
{
    if (!item)
        return nullptr;
    // An item without an id reads as 0, which NextItemId does not hand out, so the lookup ends in
    // null.
    auto it = m_items.find(static_cast<std::uintptr_t>(item->data(0, kRoleItemId).toULongLong()));
    return it != m_items.end() ? it->second.group : nullptr;
}

CUDbGroup* CBoxFormUDb::SelectedGroup() const
{
    return GroupOf(m_pTree->currentItem());
}

// Fills only the report in view; another one catches up when its tab is chosen. With nothing
// selected it passes null, which empties the list.
void CBoxFormUDb::ShowSelectedGroup()
{
    if (CBoxFormUDbTagReport* report = CurrentReport())
        report->ShowGroup(SelectedGroup(), m_pTabs->currentIndex());
}

void CBoxFormUDb::ResetTagReport()
{
    ClearTree();
    // Every report, not only the current one: the others still point into the library
    // that is about to be replaced.
    for (CBoxFormUDbTagReport* report : m_reports)
        if (report)
            report->Reset();
}

void CBoxFormUDb::OnTagWriteReply(const std::string& text, std::int32_t result, const std::string& resultText)
{
    // Held until OnBoxData receives 5; a further reply before that replaces this one.
    m_writeReply = {text, result, resultText};
}

void CBoxFormUDb::OnTagECatchSet(const std::string& firstTag, std::int32_t rsn, const std::string& rss)
{
    m_eCatchReply = {firstTag, rsn, rss};
}

void CBoxFormUDb::OnBoxData(qvsys::WPARAM /*wParam*/, qvsys::LPARAM lParam)
{
    // Case 1 rebuilds the tree before it asks for the states, so a state that comes in afterwards
    // finds its item. Cases 5 and 6 show what OnTagWriteReply or OnTagECatchSet stored, so those
    // must have been called first.
    switch (lParam) {
    case 1:
        BuildTree();
        Send(KMSG_FETCH_BOX_CFG, static_cast<std::int32_t>(Version()));
        break;
    case 2:
        if (CBoxFormUDbTagReport* report = CurrentReport())
            report->Redraw();
        break;
    case 3:
        SetRootText();
        break;
    case 4:
        Send(KMSG_FETCH_BOX_CFG, static_cast<std::int32_t>(Version()));
        break;
    case 5:
        if (m_pFODWnd)
            m_pFODWnd->ShowDeviceResponse(m_writeReply.target, m_writeReply.code, m_writeReply.text);
        break;
    case 6:
        if (m_pExceptionWnd)
            m_pExceptionWnd->ShowDeviceResponse(m_eCatchReply.target, m_eCatchReply.code, m_eCatchReply.text);
        break;
    case 9:
        Send(KMSG_FETCH_BOX_LIBRARY, 0);
        break;
    default:
        break;
    }
}

void CBoxFormUDb::OnPageMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam)
{
    if (code != WM_BOX_GROUP_STATE)
        return;
    // wParam is an item id and lParam an image. An id from a tree already cleared is no longer in
    // the map, so a late message is dropped and touches no deleted item.
    auto it = m_items.find(static_cast<std::uintptr_t>(wParam));
    if (it != m_items.end())
        SetItemImage(*it->second.item, static_cast<int>(lParam), static_cast<int>(lParam));
}

void CBoxFormUDb::OnTimer(std::uint32_t timerId)
{
    // The states are refreshed whether or not the tab is in view.
    if (timerId == kStateTimer && Version() != 0)
        Send(KMSG_FETCH_BOX_CFG, static_cast<std::int32_t>(Version()));
}

std::vector<std::pair<int, std::string>> CBoxFormUDb::TreeMenu() const
{
    const CUDbGroup* group = SelectedGroup();
    if (!group)
        return {};
    switch (group->m_nKind) {
    case UDB_KIND_ROOT:
        if (Version() == 0)
            return {{kCmdFetchLibrary, "获取 对象库"}};
        return {{kCmdFetchLibrary, "获取 对象库"}, {0, ""}, {kCmdRefreshStates, "刷新 对象状态"}};
    case UDB_KIND_DEVICE: {
        // Whether a device can be paused depends on the channel above it: only m_nChnKind 0 gets
        // the menu, and a parent that is no CUDbGroup gives none.
        const auto* channel = dynamic_cast<const CUDbGroup*>(group->m_pParent);
        if (!channel || channel->m_nChnKind != 0)
            return {};
        return {{kCmdDevPause10, "暂停运行 10分钟"}, {kCmdDevPause30, "暂停运行 30分钟"},
                {kCmdDevPause60, "暂停运行 60分钟"}, {0, ""}, {kCmdDevResume, "恢复运行"}};
    }
    case UDB_KIND_CHANNEL:
        if (group->m_nChnKind != 0)
            return {};
        return {{kCmdChnPause10, "暂停运行 10分钟"}, {kCmdChnPause30, "暂停运行 30分钟"},
                {kCmdChnPause60, "暂停运行 60分钟"}, {0, ""}, {kCmdChnResume, "恢复运行"}};
    default:
        return {};
    }
}

void CBoxFormUDb::OnTreeContextMenu(const QPoint& pos)
{
    // 0 counts as no choice, which is also the id of the separators.
    if (const int id = ExecItemMenu(this, TreeMenu(), *m_pTree, pos))
        OnCommand(id);
}

void CBoxFormUDb::OnCommand(int id)
{
    switch (id) {
    case kCmdFetchLibrary:
        Send(KMSG_FETCH_BOX_LIBRARY, 0);
        break;
    case kCmdRefreshStates:
        Send(KMSG_FETCH_BOX_CFG, static_cast<std::int32_t>(Version()));
        break;
    default:
        // Covers 53002 to 53005 and 53012 to 53015, the two runs of ids that Pause can turn into a
        // table index.
        if ((id >= kCmdDevResume && id <= kCmdDevPause10) || (id >= kCmdChnResume && id <= kCmdChnPause10))
            Pause(id);
        break;
    }
}

std::string CBoxFormUDb::PauseRecord(std::int32_t level, std::int32_t seconds, const std::string& channel,
                                     const std::string& device)
{
    // Level 1 addresses a device and level 0 a whole channel, whose record carries an empty device
    // name. An empty result tells Pause to send nothing.
    qvwire::CBinArchive ar(kPauseArchiveSize);
    ar.WriteInt32(level);
    ar.WriteInt32(seconds);
    ar.WriteString(channel);
    ar.WriteString(device);
    // A cut record would name another channel or device: send none.
    if (ar.HasOverflow())
        return {};
    return std::string(ar.Payload());
}

void CBoxFormUDb::Pause(int id)
{
    const bool device = id < kCmdChnResume;
    // The ids count up from resume in the order of kSeconds: 53004 - 53002 = 2 picks 1800 seconds,
    // the 30 minutes of the menu, and step 0 is resume with 0 seconds. New ids must keep both
    // orders in line.
    const int step = device ? id - kCmdDevResume : id - kCmdChnResume;
    static const std::int32_t kSeconds[] = {0, 3600, 1800, 600};
    CUDbGroup* group = SelectedGroup();
    // The command carries no group, so the current selection is checked again: a device command on
    // a channel, or the reverse, does nothing.
    if (!group || group->m_nKind != (device ? UDB_KIND_DEVICE : UDB_KIND_CHANNEL))
        return;
    std::string record;
    if (device) {
        const CUDbObject* channel = group->m_pParent;
        if (!channel)
            return;
        record = PauseRecord(1, kSeconds[step], channel->m_strName, group->m_strName);
    } else {
        record = PauseRecord(0, kSeconds[step], group->m_strName, {});
    }
    if (!record.empty())
        Send(KMSG_BOX_PAUSE, static_cast<std::int32_t>(Version()), record);
}

// Without a connected link or a box the request is dropped silently; callers get no sign of it.
void CBoxFormUDb::Send(std::int32_t kind, std::int32_t param, const std::string& data)
{
    CRMClientWnd* link = ConnectedLink();
    const CXBox* box = Doc().m_pBox;
    if (!link || !box)
        return;
    link->SendKMsg(box->m_strSN, 0, 0, {}, kind, param, 0, {}, data.empty() ? nullptr : data.data(),
                   static_cast<std::int32_t>(data.size()));
}

} // namespace qvconsole
