/*
 * Lets the user pick a tag from the device database with a group tree, a tag list and type boxes,
 * or by typing a path. Selecting a group fills the list through the type filter, and selecting a
 * tag copies its path and description into the edit fields; OnOK reads those fields, not the list.
 * The filter and the last chosen path are globals, so they carry over from one dialog to the next.
 * The tree and list hold plain pointers into the database, which must stay alive and unchanged
 * while the dialog is open.
 */
#include "console/devicewnd/UDbTagSelWnd.h"

#include "common/sys/MessageBox.h"
#include "common/text/TextCase.h"
#include "common/text/qt/QtText.h"
#include "console/model/UDb.h"

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace qvconsole {

// One bit per type box, as BitOf assigns them. The dialog reads it when it opens and OnTypeClicked
// changes it at once, so a cancelled dialog keeps the change too.
std::uint32_t g_dwTagTypeFilter = kTagTypeFilterDefault;
// Set by OnOK and used by Preselect when the caller gives no path.
std::string g_strLastTagPath;

// Types 1 to 10 index the table at type - 1, so 5 gives "字符串". Types 11 to 13 share one text, and
// other numbers, 0 and negatives included, read as unknown.
std::string TagTypeText(std::int32_t type)
{
    static const char* const kNames[] = {"模拟量", "数字量", "信号量", "累计量", "字符串",
                                         "控制量", "数据块", "事件点", "参数点", "系统变量"};
    if (type >= 1 && type <= 10)
        return kNames[type - 1];
    if (type >= 11 && type <= 13)
        return "对象属性";
    return "未知";
}

// The picker's tag list: the rows FillTagList chose, numbered from 1.
class CUDbTagSelListModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // The reset makes the view drop its selection and current row, which would otherwise refer to
    // the old rows.
    void SetTags(std::vector<const CUDbTag*> tags)
    {
        beginResetModel();
        m_tags = std::move(tags);
        endResetModel();
    }
    // Returns null for a row out of range, -1 included, so callers can pass the row of an invalid
    // index.
    const CUDbTag* Tag(int row) const
    {
        return row >= 0 && row < static_cast<int>(m_tags.size()) ? m_tags[static_cast<std::size_t>(row)] : nullptr;
    }
    // Gives -1 for a tag that is not listed, for instance one the type filter hides.
    int Row(const CUDbTag* tag) const
    {
        auto it = std::find(m_tags.begin(), m_tags.end(), tag);
        return it == m_tags.end() ? -1 : static_cast<int>(it - m_tags.begin());
    }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        // Qt asks a table model for the children of its cells as well; 0 for a valid parent keeps
        // the list flat.
        return parent.isValid() ? 0 : static_cast<int>(m_tags.size());
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override { return parent.isValid() ? 0 : 4; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        const CUDbTag* tag = Tag(index.row());
        if (!tag || role != Qt::DisplayRole)
            return {};
        switch (index.column()) {
        case 0: return index.row() + 1;
        case 1: return qvtext::GbkToQString(tag->m_strName);
        case 2: return qvtext::GbkToQString(tag->m_strDesc);
        default: return qvtext::GbkToQString(TagTypeText(tag->m_nKind));
        }
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        static const char* const kCaptions[] = {"序号", "名称", "描述", "类型"};
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section > 3)
            return {};
        return qvtext::GbkToQString(kCaptions[section]);
    }

private:
    // Not owned: the tags belong to the groups of the database, and the list must be refilled if
    // they change.
    std::vector<const CUDbTag*> m_tags;
};

namespace {

// Holds the item's CUDbGroup pointer as an integer; ItemGroup reads it back.
constexpr int kRoleGroup = Qt::UserRole;
constexpr int kRoleImage = Qt::UserRole + 1;

struct TTypeBox {
    int id;
    const char* text;
};
// The order here is the order of the boxes on the form. A new entry also needs a case in BitOf, or
// its box would have no effect on the filter.
const TTypeBox kTypeBoxes[] = {
    {CUDbTagSelWnd::kIdSystem, "系统"}, {CUDbTagSelWnd::kIdAnalog, "模拟"}, {CUDbTagSelWnd::kIdDigital, "数字"},
    {CUDbTagSelWnd::kIdSignal, "信号"}, {CUDbTagSelWnd::kIdString, "字符"}, {CUDbTagSelWnd::kIdControl, "控制"},
    {CUDbTagSelWnd::kIdOther, "其他"},
};

// Items store the address of the CUDbGroup part, so the cast back must name that same type. No
// item, or one without the data, gives null.
CUDbGroup* ItemGroup(const QTreeWidgetItem* item)
{
    return item ? reinterpret_cast<CUDbGroup*>(item->data(0, kRoleGroup).value<quintptr>()) : nullptr;
}

} // namespace

CUDbTagSelWnd::CUDbTagSelWnd(const std::string& initPath, CUDb* udb, QWidget* parent)
    : QDialog(parent), m_strInitPath(initPath), m_pUDb(udb), m_pTree(new QTreeWidget(this)),
      m_pList(new QTableView(this)), m_pModel(new CUDbTagSelListModel(this))
{
    setWindowTitle(qvtext::GbkToQString("请选择变量"));
    m_pTree->setObjectName(QString::number(kIdTree));
    m_pTree->setHeaderHidden(true);
    m_pList->setObjectName(QString::number(kIdList));
    m_pList->setModel(m_pModel);
    m_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pList->verticalHeader()->setVisible(false);

    auto* lists = new QHBoxLayout;
    lists->addWidget(m_pTree, 1);
    lists->addWidget(m_pList, 2);
    auto* types = new QHBoxLayout;
    for (const TTypeBox& t : kTypeBoxes) {
        auto* box = new QCheckBox(qvtext::GbkToQString(t.text), this);
        box->setObjectName(QString::number(t.id));
        types->addWidget(box);
        // Bound to clicked, so the setChecked calls in OnInitDialog do not write back to the
        // filter.
        connect(box, &QCheckBox::clicked, this, [this, id = t.id](bool on) { OnTypeClicked(id, on); });
    }
    auto* fields = new QFormLayout;
    auto* path = new QLineEdit(this);
    path->setObjectName(QString::number(kIdPath));
    auto* desc = new QLineEdit(this);
    desc->setObjectName(QString::number(kIdDesc));
    fields->addRow(qvtext::GbkToQString("名称:"), path);
    fields->addRow(qvtext::GbkToQString("描述:"), desc);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(lists, 1);
    layout->addLayout(types);
    layout->addLayout(fields);
    layout->addWidget(buttons);

    connect(m_pTree, &QTreeWidget::currentItemChanged, this, [this] { OnTreeSelChanged(); });
    // The selection model exists once setModel has run, so this connection must follow it. Giving
    // the view another model would replace the selection model and lose the connection.
    connect(m_pList->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                // While Preselect runs, a row change must not overwrite the path and description
                // fields.
                if (!m_bInit)
                    OnListSelChanged(current.row());
            });
    // Clicking the current row again does not change the current row, so this second connection is
    // what restores its path after the user has edited the field.
    connect(m_pList, &QTableView::clicked, this, [this](const QModelIndex& index) { OnListSelChanged(index.row()); });
    // Runs after the connections are made, because Preselect relies on the tree's signal to fill
    // the list.
    OnInitDialog();
}

CUDbTagSelWnd::~CUDbTagSelWnd() = default;

// Bits 1, 2, 3, 5 and 6 equal the tag type they let through. Bits 24 and 25 are markers that
// FillTagList tests separately. An unknown id gives 0, which leaves the filter as it is.
std::uint32_t CUDbTagSelWnd::BitOf(int id)
{
    switch (id) {
    case kIdSystem: return 1u << 24;
    case kIdAnalog: return 1u << 1;
    case kIdDigital: return 1u << 2;
    case kIdSignal: return 1u << 3;
    case kIdString: return 1u << 5;
    case kIdControl: return 1u << 6;
    case kIdOther: return 1u << 25;
    default: return 0;
    }
}

void CUDbTagSelWnd::OnInitDialog()
{
    for (const TTypeBox& t : kTypeBoxes)
        if (auto* box = findChild<QCheckBox*>(QString::number(t.id)))
            box->setChecked((g_dwTagTypeFilter & BitOf(t.id)) != 0);
    FillTree();
    const int widths[] = {50, 200, 260, 80};
    for (int c = 0; c < 4; ++c)
        m_pList->setColumnWidth(c, widths[c]);
    m_bInit = true;
    Preselect();
    m_bInit = false;
    // Comes after Preselect, which may have replaced an empty path with the last one chosen. The
    // text is set even when no tag matches it.
    SetControlText(kIdPath, m_strInitPath);
}

// Adds the subgroups recursively. The prefix follows from the depth and not from the group's kind:
// depth 1 is labelled a channel, depth 2 a device, and deeper levels show the bare name.
void CUDbTagSelWnd::AddChildren(CUDbGroup& group, QTreeWidgetItem* parent, int depth)
{
    for (const auto& child : group.m_arrGroups) {
        auto* item = new QTreeWidgetItem(parent);
        if (depth == 1) {
            item->setText(0, qvtext::GbkToQString("通道:" + child->m_strName));
            item->setData(0, kRoleImage, 14);
        } else if (depth == 2) {
            item->setText(0, qvtext::GbkToQString("设备:" + child->m_strName));
            item->setData(0, kRoleImage, 15);
        } else {
            item->setText(0, qvtext::GbkToQString(child->m_strName));
            item->setData(0, kRoleImage, 2);
        }
        item->setData(0, kRoleGroup, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(child.get())));
        AddChildren(*child, item, depth + 1);
    }
}

void CUDbTagSelWnd::FillTree()
{
    // Clearing and filling the tree would otherwise emit selection changes for items that are
    // about to go or are half built.
    const QSignalBlocker block(m_pTree);
    m_pTree->clear();
    // The clear has deleted the old root, so its pointer must be reset before the early return
    // below.
    m_hRoot = nullptr;
    m_pTree->setRootIsDecorated(true);
    if (!m_pUDb)
        return;
    m_hRoot = new QTreeWidgetItem(m_pTree);
    m_hRoot->setText(0, qvtext::GbkToQString("设备库"));
    m_hRoot->setData(0, kRoleImage, 9);
    QFont bold = m_hRoot->font(0);
    bold.setBold(true);
    m_hRoot->setFont(0, bold);
    // The database is converted to its CUDbGroup base first, as the two addresses may differ and
    // ItemGroup casts back to the base.
    m_hRoot->setData(0, kRoleGroup, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(
                                        static_cast<CUDbGroup*>(m_pUDb))));
    AddChildren(*m_pUDb, m_hRoot, 1);
    m_hRoot->setExpanded(true);
}

QTreeWidgetItem* CUDbTagSelWnd::FindItem(const CUDbGroup* group) const
{
    // Depth first: an item, then its children, then its next sibling.
    std::vector<QTreeWidgetItem*> stack;
    if (m_hRoot)
        stack.push_back(m_hRoot);
    while (!stack.empty()) {
        QTreeWidgetItem* item = stack.back();
        stack.pop_back();
        if (ItemGroup(item) == group)
            return item;
        // The stack hands back the last item pushed, so pushing the children in reverse visits the
        // first child first.
        for (int i = item->childCount() - 1; i >= 0; --i)
            stack.push_back(item->child(i));
    }
    return nullptr;
}

void CUDbTagSelWnd::Preselect()
{
    // A path given by the caller wins over the remembered one.
    if (m_strInitPath.empty())
        m_strInitPath = g_strLastTagPath;
    if (!m_pUDb || m_strInitPath.empty())
        return;
    const CUDbTag* tag = m_pUDb->FindTagByPath(m_strInitPath);
    if (!tag)
        return;
    // Making the item current fires OnTreeSelChanged, which fills the list; the row lookup further
    // down depends on that. A parent that is not a group gives null, and no item matches.
    if (QTreeWidgetItem* item = FindItem(dynamic_cast<const CUDbGroup*>(tag->m_pParent))) {
        m_pTree->scrollToItem(item);
        m_pTree->setCurrentItem(item);
    }
    if (m_hRoot)
        m_hRoot->setExpanded(true);
    const int row = m_pModel->Row(tag);
    // The tag may be missing from the list when its type is filtered out; then the group alone is
    // selected.
    if (row >= 0) {
        m_pList->scrollTo(m_pModel->index(row, 0));
        m_pList->selectRow(row);
    }
}

void CUDbTagSelWnd::OnTreeSelChanged()
{
    // The group is remembered so that OnTypeClicked can refill the list without a change in the
    // tree.
    m_pGroup = ItemGroup(m_pTree->currentItem());
    FillTagList(m_pGroup);
}

// Lists the group's own tags in two passes, system tags first and then the other types; tags of
// subgroups are not included. Without a group the list is emptied.
void CUDbTagSelWnd::FillTagList(CUDbGroup* group)
{
    std::vector<const CUDbTag*> rows;
    if (group) {
        const std::uint32_t filter = g_dwTagTypeFilter;
        const bool system = (filter & (1u << 24)) != 0;
        const bool other = (filter & (1u << 25)) != 0;
        const std::int32_t kind = group->m_nKind;
        std::int32_t systemType = 0;
        // The system type depends on the level: 10 at the root, 11 at a channel or device. A plain
        // group gives 0, which skips the first pass.
        if (system)
            systemType = kind == UDB_KIND_ROOT ? 10 : (kind == UDB_KIND_CHANNEL || kind == UDB_KIND_DEVICE) ? 11 : 0;
        if (systemType != 0)
            for (const auto& tag : group->m_arrGroupTags)
                if (tag->m_nKind == systemType)
                    rows.push_back(tag.get());
        // A root or channel lists just its system tags; the other types are shown for devices and
        // groups.
        if (kind == UDB_KIND_DEVICE || kind == UDB_KIND_GROUP) {
            for (const auto& tag : group->m_arrGroupTags) {
                // A tag already listed as a system tag is not listed twice.
                if (systemType != 0 && tag->m_nKind == systemType)
                    continue;
                const auto type = static_cast<std::uint32_t>(tag->m_nKind);
                // The remainder keeps the shift below 32, since shifting a 32-bit value by more is
                // undefined.
                const bool byBit = (filter & (1u << (type % 32))) != 0;
                // "Other" takes the types outside 1 to 6, and type 4, which has no box of its own.
                // So type 7 appears when that box is ticked.
                const bool byOther = other && (tag->m_nKind < 1 || tag->m_nKind > 6 || tag->m_nKind == 4);
                if (byBit || byOther)
                    rows.push_back(tag.get());
            }
        }
    }
    m_pModel->SetTags(std::move(rows));
}

void CUDbTagSelWnd::OnTypeClicked(int id, bool checked)
{
    if (checked)
        g_dwTagTypeFilter |= BitOf(id);
    else
        g_dwTagTypeFilter &= ~BitOf(id);
    FillTagList(m_pGroup);
}

void CUDbTagSelWnd::ClickType(int id)
{
    // click() emits the clicked signal, so the filter and list follow as for a user; setChecked
    // would change just the box.
    if (auto* box = findChild<QCheckBox*>(QString::number(id)))
        box->click();
}

void CUDbTagSelWnd::OnListSelChanged(int row)
{
    const CUDbTag* tag = m_pModel->Tag(row);
    // Row -1, as reported when the list is reset, leaves the fields with their last text.
    if (!tag)
        return;
    SetControlText(kIdPath, tag->GetPath(true));
    SetControlText(kIdDesc, tag->m_strDesc);
}

// Returns false and keeps the dialog open when the path is empty; otherwise stores the result and
// closes.
bool CUDbTagSelWnd::OnOK()
{
    const std::string path = qvtext::TrimStdString(ControlText(kIdPath));
    const std::string desc = ControlText(kIdDesc);
    if (path.empty()) {
        qvsys::QvMessageBox("请选择变量!", "提示", qvsys::MB_OK, this);
        return false;
    }
    // A typed path need not exist. If it names a tag, the database supplies the path and
    // description; otherwise both are taken as typed, with the path trimmed.
    const CUDbTag* tag = m_pUDb ? m_pUDb->FindTagByPath(path) : nullptr;
    m_strPath = tag ? tag->GetPath(true) : path;
    m_strDesc = tag ? tag->m_strDesc : desc;
    g_strLastTagPath = m_strPath;
    accept();
    return true;
}

int CUDbTagSelWnd::ListCount() const
{
    return m_pModel->rowCount();
}

const CUDbTag* CUDbTagSelWnd::ListTag(int row) const
{
    return m_pModel->Tag(row);
}

int CUDbTagSelWnd::SelectedRow() const
{
    const QModelIndexList rows = m_pList->selectionModel()->selectedRows();
    // Single selection allows one row at most, so the first is the selection; -1 means none.
    return rows.isEmpty() ? -1 : rows.first().row();
}

std::string CUDbTagSelWnd::ControlText(int id) const
{
    // The lookup is by type as well as name, so the id of a check box or list gives an empty
    // string here.
    auto* edit = findChild<QLineEdit*>(QString::number(id));
    return edit ? qvtext::QStringToGbk(edit->text()) : std::string();
}

void CUDbTagSelWnd::SetControlText(int id, const std::string& text)
{
    if (auto* edit = findChild<QLineEdit*>(QString::number(id)))
        edit->setText(qvtext::GbkToQString(text));
}

bool CUDbTagSelWnd::IsChecked(int id) const
{
    auto* box = findChild<QCheckBox*>(QString::number(id));
    return box && box->isChecked();
}

} // namespace qvconsole
