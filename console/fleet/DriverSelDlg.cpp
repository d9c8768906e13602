/*
 * Builds the picker's widgets and keeps the choice, the detail fields and the OK button in step
 * with the tree's current item. A derived class adds groups with AddGroup, puts drivers under them
 * with AddDriver, then calls FinishInit. From there changes of the current item arrive in
 * OnSelChanged, which sets m_nChosen, and accept hands that index to TakeChoice when there is an
 * output record. The catalogue index is the key that links a tree item to its details.
 */
#include "console/fleet/DriverSelDlg.h"

#include <QApplication>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>

#include "common/sys/MessageBox.h"
#include "common/text/qt/QtText.h"

namespace qvconsole {

using qvtext::GbkToQString;

CDriverSelDlg::CDriverSelDlg(QWidget* parent) : QDialog(parent)
{
    BuildControls();
}

CDriverSelDlg::~CDriverSelDlg() = default;

void CDriverSelDlg::BuildControls()
{
    m_pTree = new QTreeView(this);
    m_pModel = new QStandardItemModel(m_pTree);
    // The model must be set before the connect below, because setModel gives the view a new
    // selection model and a connection to the earlier one would go unheard.
    m_pTree->setModel(m_pModel);
    m_pTree->setHeaderHidden(true);
    m_pTree->setRootIsDecorated(true);
    m_pTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The view emits customContextMenuRequested only under this policy, so OnRightClick depends on
    // it.
    m_pTree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_pTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { OnSelChanged(); });
    connect(m_pTree, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { OnRightClick(pos); });
    // The map only refers to the widgets; the dialog owns them as their Qt parent.
    m_controls[kIdTree] = m_pTree;

    // The list beside the tree is set up but stays empty.
    auto* list = new QTreeView(this);
    auto* listModel = new QStandardItemModel(0, 3, list);
    listModel->setHorizontalHeaderLabels(
        {GbkToQString("序号"), GbkToQString("名称"), GbkToQString("描述")});
    list->setModel(listModel);
    list->setRootIsDecorated(false);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setColumnWidth(0, 40);
    list->setColumnWidth(1, 120);
    list->setColumnWidth(2, 240);
    m_controls[kIdList] = list;

    auto* details = new QGridLayout;
    const std::pair<int, const char*> rows[] = {
        {kIdDesc, "分类："}, {kIdCate, "厂家："}, {kIdProto, "规约："}};
    int row = 0;
    for (const auto& [id, label] : rows) {
        auto* edit = new QLineEdit(this);
        edit->setReadOnly(true);
        details->addWidget(new QLabel(GbkToQString(label), this), row, 0);
        details->addWidget(edit, row++, 1);
        m_controls[id] = edit;
    }

    m_pOk = new QPushButton(GbkToQString("确定"), this);
    auto* cancel = new QPushButton(GbkToQString("取消"), this);
    m_pOk->setDefault(true);
    // This calls the override below, so OK passes through the checks on the choice before the
    // dialog closes.
    connect(m_pOk, &QPushButton::clicked, this, [this] { accept(); });
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    m_controls[kIdOk] = m_pOk;
    m_controls[kIdCancel] = cancel;

    auto* right = new QVBoxLayout;
    right->addWidget(list, 1);
    right->addLayout(details);
    auto* body = new QHBoxLayout;
    body->addWidget(m_pTree, 1);
    body->addLayout(right, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_pOk);
    buttons->addWidget(cancel);
    auto* top = new QVBoxLayout(this);
    top->addLayout(body, 1);
    top->addLayout(buttons);
    resize(640, 400);
}

// Adds a top-level item and returns it as the parent for AddDriver; the model owns it. Its data is
// 0, which OnSelChanged takes as no driver.
QStandardItem* CDriverSelDlg::AddGroup(const std::string& name, bool bold)
{
    auto* item = new QStandardItem(style()->standardIcon(QStyle::SP_DirIcon), GbkToQString(name));
    item->setData(0, kDriverRole);
    if (bold) {
        QFont f = item->font();
        f.setBold(true);
        item->setFont(f);
    }
    m_pModel->appendRow(item);
    return item;
}

void CDriverSelDlg::AddDriver(QStandardItem* group, int index, const TDriverView& view)
{
    auto* item = new QStandardItem(style()->standardIcon(QStyle::SP_FileIcon),
                                   GbkToQString(view.m_strText));
    // The shift by one keeps driver 0 apart from a group: index 0 is stored as 1, and OnSelChanged
    // subtracts 1 to get 0 back.
    item->setData(index + 1, kDriverRole);
    group->appendRow(item);
    // Indexes are expected to be distinct: a second driver with the same index takes over both map
    // entries, while the earlier item stays in the tree.
    m_driverItems[index] = item;
    m_views[index] = view;
}

// Call it once the tree is filled, since the preselected index is looked up among the added
// drivers. An index that was not added, such as -1, leaves nothing preselected.
void CDriverSelDlg::FinishInit(int preselect)
{
    // Disabling comes before the preselection, because setCurrentIndex runs OnSelChanged, which
    // enables OK again for a driver.
    m_pOk->setEnabled(false);
    const auto it = m_driverItems.find(preselect);
    if (it == m_driverItems.end())
        return;
    const QModelIndex index = it->second->index();
    // The driver sits under a group that starts collapsed; scrollTo expands it so that the item
    // can be seen.
    m_pTree->scrollTo(index);
    m_pTree->setCurrentIndex(index);
}

void CDriverSelDlg::OnSelChanged()
{
    const QModelIndex current = m_pTree->currentIndex();
    // No current item counts as 0, the same as a group, so both end in the branch that clears the
    // choice.
    const int data = current.isValid() ? current.data(kDriverRole).toInt() : 0;
    const auto it = m_views.find(data - 1);
    if (data <= 0 || it == m_views.end()) {
        m_nChosen = -1;
        m_pOk->setEnabled(false);
        return;
    }
    m_nChosen = data - 1;
    m_pOk->setEnabled(true);
    const TDriverView& v = it->second;
    // The casts rely on BuildControls having stored line edits under these three ids.
    static_cast<QLineEdit*>(m_controls[kIdDesc])->setText(GbkToQString(v.m_strDesc));
    static_cast<QLineEdit*>(m_controls[kIdCate])->setText(GbkToQString(v.m_strCate));
    static_cast<QLineEdit*>(m_controls[kIdProto])->setText(GbkToQString(v.m_strName + "/" + v.m_strName));
}

// Makes the clicked item current. On empty space or on the item already current the selection
// model would emit nothing, so OnSelChanged is called directly to bring the choice and OK up to
// date.
void CDriverSelDlg::OnRightClick(const QPoint& pos)
{
    const QModelIndex index = m_pTree->indexAt(pos);
    if (index.isValid() && index != m_pTree->currentIndex())
        m_pTree->setCurrentIndex(index);   // reaches OnSelChanged through the selection model
    else
        OnSelChanged();
}

// Without an output record the dialog closes at once and the caller can read ChosenIndex. With
// one, a missing choice or a false from TakeChoice keeps it open.
void CDriverSelDlg::accept()
{
    if (!HasOutput()) {
        QDialog::accept();
        return;
    }
    if (m_nChosen < 0) {
        qvsys::QvMessageBox("IoDriver not selected!", "Tips", qvsys::MB_OK, this);
        return;
    }
    if (TakeChoice(m_nChosen))
        QDialog::accept();
}

QWidget* CDriverSelDlg::Control(int id) const
{
    const auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

// An unknown id gives a null widget, which both casts pass on as null, so the result is empty
// text.
std::string CDriverSelDlg::ControlText(int id) const
{
    QWidget* w = Control(id);
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return qvtext::QStringToGbk(e->text());
    if (auto* b = qobject_cast<QPushButton*>(w))
        return qvtext::QStringToGbk(b->text());
    return {};
}

} // namespace qvconsole
