/*
 * Keeps the list of driver upgrade tasks in a table, edits one task in a second dialog and hands
 * one task back to the caller. A right click picks a row, and the menu command then finds its task
 * through the address stored in that row. Creating and modifying both run the editor, which writes
 * into the task only after its checks pass; the manager then rebuilds the table and saves the
 * file. Selecting stores the task and closes the manager, so the caller reads the result after an
 * accepted run.
 */
#include "console/fleet/XUpdateBPatchTaskWnd.h"

#include "common/sys/MessageBox.h"
#include "common/sys/PlainName.h"
#include "common/sys/WinFileNames.h"
#include "common/text/VersionText.h"
#include "common/text/qt/QtText.h"
#include "common/ui/ModalRunner.h"
#include "common/ui/PopupMenu.h"
#include "console/fleet/DSDriverSelWnd.h"
#include "console/fleet/IoDriverSelWnd.h"
#include "console/model/ConsoleHelpers.h"
#include "console/model/DSDriverLib.h"
#include "console/model/IoDriverLib.h"
#include "console/model/VQAppState.h"
#include "console/model/XUpdateBPatchTaskMgr.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace qvconsole {

namespace fs = std::filesystem;
using qvtext::GbkToQString;
using qvtext::QStringToGbk;

namespace {

void TaskTell(const char* text, QWidget* owner)
{
    qvsys::QvMessageBox(text, "提示", qvsys::MB_OK, owner);
}

// The text is trimmed as Unicode and only then turned into GBK, so trimming never works on single
// bytes of a two-byte character. A field holding only blanks comes back empty, which OnOK refuses.
std::string TaskTrimmed(const QLineEdit* edit)
{
    return QStringToGbk(edit->text().trimmed());
}

} // namespace

// --- editor -------------------------------------------------------------------------------

CXUpdateBPatchTaskWnd::CXUpdateBPatchTaskWnd(CXUpdateBPatchTask& task, const CXUpdateBPatchTaskMgr& tasks,
                                             QWidget* parent)
    : QDialog(parent), m_tasks(tasks), m_task(task)
{
    setObjectName(QString::number(kTemplateId));
    setWindowTitle(GbkToQString("创建批量升级任务"));
    // The object name carries the control id, and Field maps the same ids to these edits; keep the
    // two in step.
    auto edit = [this](int id, const std::string& text) {
        auto* e = new QLineEdit(GbkToQString(text), this);
        e->setObjectName(QString::number(id));
        return e;
    };
    m_pName = edit(1042, task.m_strName);
    m_pFile = edit(1044, task.m_strFile);
    m_pPath = edit(1028, task.m_strPath);
    m_pVer = edit(1046, task.m_strVer);
    m_pUrl = edit(1045, task.m_strUrl);
    m_pKind = new QComboBox(this);
    m_pKind->setObjectName("1035");
    // The entry order is fixed: index 0 is kind 1 and index 1 is kind 2. OnOK and the driver
    // pickers rely on it.
    m_pKind->addItem(GbkToQString("采集驱动"));
    m_pKind->addItem(GbkToQString("转发驱动"));
    // Kind 1 gives index 0 and kind 2 gives index 1. Any other stored kind falls back to the first
    // entry, so the box always has a valid choice and OnOK cannot save kind 0.
    m_pKind->setCurrentIndex(task.m_nKind == 1 || task.m_nKind == 2 ? task.m_nKind - 1 : 0);

    auto* io = new QPushButton(GbkToQString("选择采集驱动"), this);
    auto* ds = new QPushButton(GbkToQString("选择转发驱动"), this);
    auto* ok = new QPushButton(GbkToQString("确定"), this);
    auto* cancel = new QPushButton(GbkToQString("取消"), this);
    // Return saves; the driver pickers stand first in the tab order and would take it otherwise.
    ok->setDefault(true);
    auto* group = new QGroupBox(GbkToQString("以下信息请谨慎正确填写！！！ 注意:文件名和路径区分大小写!!!"), this);
    auto* grid = new QGridLayout(group);
    const std::pair<const char*, QWidget*> rows[] = {{"文件类型:", m_pKind}, {"文件路径:", m_pPath},
                                                     {"文件名称:", m_pFile}, {"下载路径:", m_pUrl},
                                                     {"文件版本:", m_pVer}};
    int r = 0;
    for (const auto& [label, w] : rows) {
        grid->addWidget(new QLabel(GbkToQString(label), group), r, 0);
        grid->addWidget(w, r++, 1);
    }
    // After the loop r is one past the last row: the five fields take rows 0 to 4, so the two
    // picker buttons share row 5.
    grid->addWidget(io, r, 0);
    grid->addWidget(ds, r, 1);
    auto* top = new QGridLayout;
    top->addWidget(new QLabel(GbkToQString("名称:"), this), 0, 0);
    top->addWidget(m_pName, 0, 1);
    auto* buttons = new QGridLayout;
    buttons->addWidget(ok, 0, 0);
    buttons->addWidget(cancel, 0, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(group);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(io, &QPushButton::clicked, this, [this] { OnSelectIoDriver(); });
    connect(ds, &QPushButton::clicked, this, [this] { OnSelectDsDriver(); });
}

// Answers null for an id that is not one of the five edits, so callers must check; the kind box is
// reached through KindBox instead.
QLineEdit* CXUpdateBPatchTaskWnd::Field(int id) const
{
    switch (id) {
    case 1042:
        return m_pName;
    case 1028:
        return m_pPath;
    case 1044:
        return m_pFile;
    case 1045:
        return m_pUrl;
    case 1046:
        return m_pVer;
    default:
        return nullptr;
    }
}

// All checks run before the first write to m_task. A refused or cancelled edit therefore leaves
// the task as it was, which matters when it is one already in the manager's list.
void CXUpdateBPatchTaskWnd::OnOK()
{
    const std::string name = TaskTrimmed(m_pName), file = TaskTrimmed(m_pFile), path = TaskTrimmed(m_pPath),
                      ver = TaskTrimmed(m_pVer), url = TaskTrimmed(m_pUrl);
    if (name.empty() || file.empty() || path.empty() || ver.empty() || url.empty()) {
        TaskTell("所有字段均需要正确填写!", this);
        return;
    }
    // The edited task goes along with the name because, when modifying, it is already in the list
    // under its own name.
    if (m_tasks.FindByName(name, &m_task)) {
        TaskTell("名称不能重复!", this);
        return;
    }
    // Turns the box index back into the stored kind: index 1 is saved as 2. This reverses the
    // mapping made in the constructor.
    m_task.m_nKind = m_pKind->currentIndex() + 1;
    m_task.m_strName = name;
    m_task.m_strFile = file;
    m_task.m_strPath = path;
    m_task.m_strVer = ver;
    m_task.m_strUrl = url;
    // A version without four parts has no number, as after a reload of the file; a stale
    // number would be compared with the gateways' versions.
    m_task.m_nVerNum = qvtext::TryVersionToInt(ver).value_or(0);
    accept();
}

// Shared end of both pickers. For root "IoDrivers" and folder "Abc" the version is read from
// IoDrivers/Abc/Abc.dll under the install path. When the join gives no path or the file yields no
// version, the version field keeps its text and the operator types it in.
void CXUpdateBPatchTaskWnd::TakeDriver(int entry, const char* root, const std::string& folder)
{
    // The entry is a box index, not a stored kind: 0 comes from the IoDrivers picker, 1 from the
    // DsDrivers one.
    m_pKind->setCurrentIndex(entry);
    m_pFile->setText(GbkToQString(folder));
    m_pPath->setText(GbkToQString(folder));
    const auto dir = qvsys::JoinPlainGbkName(App().m_strInstallPath / root, folder);
    std::string version;
    if (dir && GetFileVersionText(*dir / qvsys::NativeFileName(dir->filename().string() + ".dll"), version))
        m_pVer->setText(GbkToQString(version));
}

// The picker fills the local driver, and only its name is used, after OK. Cancelling leaves all
// fields untouched.
void CXUpdateBPatchTaskWnd::OnSelectIoDriver()
{
    CIoDriver driver;
    CIoDriverSelWnd picker(&driver, this);
    if (qvui::RunModal(picker) == QDialog::Accepted)
        TakeDriver(0, "IoDrivers", driver.m_strName);
}

void CXUpdateBPatchTaskWnd::OnSelectDsDriver()
{
    CDSDriver driver;
    CDSDriverSelWnd picker(&driver, this);
    if (qvui::RunModal(picker) == QDialog::Accepted)
        TakeDriver(1, "DsDrivers", driver.m_strName);
}

// --- manager ------------------------------------------------------------------------------

CXUpdateBPatchTaskMgrWnd::CXUpdateBPatchTaskMgrWnd(CXUpdateBPatchTaskMgr& tasks, QWidget* parent)
    : QDialog(parent), m_tasks(tasks)
{
    setObjectName(QString::number(kTemplateId));
    setWindowTitle(GbkToQString("批量升级任务管理"));
    m_pList = new QTreeWidget(this);
    m_pList->setObjectName("1112");
    m_pList->setRootIsDecorated(false);
    m_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pList->setContextMenuPolicy(Qt::CustomContextMenu);
    const std::pair<const char*, int> columns[] = {{"序号", 50}, {"名称", 160}, {"文件类型", 120}, {"文件名称", 200}, {"URL", 300}};
    QStringList heads;
    for (const auto& c : columns)
        heads << GbkToQString(c.first);
    m_pList->setHeaderLabels(heads);
    // The bound must equal the number of entries in the columns table above, as it indexes that
    // array directly.
    for (int i = 0; i < 5; ++i)
        m_pList->setColumnWidth(i, columns[i].second);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(GbkToQString("请谨慎创建升级任务!"), this));
    layout->addWidget(m_pList);
    layout->addWidget(new QLabel(GbkToQString("鼠标右键可操作创建、修改、删除任务等."), this));
    resize(860, 420);
    // The order matters: the row under the mouse is settled first, then ChooseRow copies it to
    // m_nChosen, and only then is the menu built, since its entries depend on m_nChosen. Closing
    // the menu without a choice gives null and runs nothing.
    connect(m_pList, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        qvui::RightClickRow(*m_pList, pos);
        ChooseRow();
        if (QAction* chosen = qvui::RunPopupMenu(ContextMenu(), m_pList->viewport()->mapToGlobal(pos)))
            OnCommand(chosen->data().toInt());
    });
    // A double click only marks the row as chosen; it neither opens the editor nor closes the
    // dialog.
    connect(m_pList, &QTreeWidget::itemDoubleClicked, this, [this] { ChooseRow(); });
    FillTaskList();
}

void CXUpdateBPatchTaskMgrWnd::keyPressEvent(QKeyEvent* event)
{
    // Enter on the numeric keypad arrives with KeypadModifier set, so a test for no modifier alone
    // would miss it. Return or Enter with Ctrl, Shift or Alt goes on to QDialog.
    const bool plain = event->modifiers() == Qt::NoModifier ||
                       (event->key() == Qt::Key_Enter && event->modifiers() == Qt::KeypadModifier);
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Rebuilds the table in the order of the task list, numbering from 1. The kind column shows the
// stored number, not its label.
void CXUpdateBPatchTaskMgrWnd::FillTaskList()
{
    m_pList->clear();
    int n = 0;
    for (const auto& t : m_tasks.m_lstTasks) {
        auto* item = new QTreeWidgetItem;
        ++n;
        item->setText(0, QString::number(n));
        item->setText(1, GbkToQString(t->m_strName));
        item->setText(2, QString::number(t->m_nKind));
        item->setText(3, GbkToQString(t->m_strFile));
        item->setText(4, GbkToQString(t->m_strUrl));
        // The address serves as the row's identity. ChosenTask compares it with the live tasks and
        // never dereferences it straight from the row, so a row outliving its task does no harm.
        item->setData(0, Qt::UserRole, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(t.get())));
        m_pList->addTopLevelItem(item);
    }
}

// Leaves -1 when no row is selected, which also drops the entries for a single task from the menu.
void CXUpdateBPatchTaskMgrWnd::ChooseRow()
{
    m_nChosen = -1;
    for (int i = 0; i < m_pList->topLevelItemCount(); ++i)
        if (m_pList->topLevelItem(i)->isSelected()) {
            m_nChosen = i;
            break;
        }
}

// Null means that there is no chosen row, that the index is out of range or that the task has
// gone; every command on a single task must test for it.
CXUpdateBPatchTask* CXUpdateBPatchTaskMgrWnd::ChosenTask() const
{
    if (m_nChosen < 0 || m_nChosen >= m_pList->topLevelItemCount())
        return nullptr;
    const auto p = m_pList->topLevelItem(m_nChosen)->data(0, Qt::UserRole).value<quintptr>();
    // Only a task still in the list counts.
    for (const auto& t : m_tasks.m_lstTasks)
        if (reinterpret_cast<quintptr>(t.get()) == p)
            return t.get();
    return nullptr;
}

// Reads m_nChosen, so ChooseRow has to run first. With no chosen row only the create entry
// remains.
std::unique_ptr<QMenu> CXUpdateBPatchTaskMgrWnd::ContextMenu()
{
    auto menu = std::make_unique<QMenu>(this);
    if (m_nChosen >= 0) {
        menu->addAction(GbkToQString("选择该任务"))->setData(ID_SELECT);
        menu->addSeparator();
        menu->addAction(GbkToQString("修改"))->setData(ID_MODIFY);
        menu->addAction(GbkToQString("删除"))->setData(ID_DELETE);
        menu->addSeparator();
    }
    menu->addAction(GbkToQString("创建 新任务..."))->setData(ID_CREATE);
    return menu;
}

void CXUpdateBPatchTaskMgrWnd::OnCommand(int id)
{
    switch (id) {
    case ID_CREATE:
        OnCreateTask();
        break;
    case ID_MODIFY:
        OnModifyTask();
        break;
    case ID_DELETE:
        OnDeleteTask();
        break;
    case ID_SELECT:
        OnSelectTask();
        break;
    default:
        break;
    }
}

void CXUpdateBPatchTaskMgrWnd::Changed()
{
    FillTaskList();
    // The rows were just rebuilt, so after a deletion the old index could point at the next task.
    // With 2 chosen out of 0 to 4, deleting that task moves the former row 3 to index 2.
    m_nChosen = -1;
    // A failed save does not undo the change: the list in memory keeps it, and the next successful
    // save writes it.
    if (!m_tasks.Save(PatchTaskFile()))
        TaskTell("升级任务保存失败!", this);
}

// The new task stays outside the list while the editor runs and is appended only on OK, so a
// cancelled one is freed on return.
void CXUpdateBPatchTaskMgrWnd::OnCreateTask()
{
    auto task = std::make_unique<CXUpdateBPatchTask>();
    CXUpdateBPatchTaskWnd editor(*task, m_tasks, this);
    if (qvui::RunModal(editor) != QDialog::Accepted)
        return;
    m_tasks.Append(std::move(task));
    Changed();
}

void CXUpdateBPatchTaskMgrWnd::OnModifyTask()
{
    CXUpdateBPatchTask* task = ChosenTask();
    if (!task)
        return;
    // The editor works directly on the task in the list, so nothing needs copying back after OK.
    CXUpdateBPatchTaskWnd editor(*task, m_tasks, this);
    if (qvui::RunModal(editor) == QDialog::Accepted)
        Changed();
}

void CXUpdateBPatchTaskMgrWnd::OnDeleteTask()
{
    CXUpdateBPatchTask* task = ChosenTask();
    if (!task)
        return;
    if (qvsys::QvMessageBox("确认删除改任务吗?", "提示", qvsys::MB_YESNO, this) != qvsys::IDYES)
        return;
    // The task must not be used after this call; Changed then removes its row.
    m_tasks.Remove(task);
    Changed();
}

void CXUpdateBPatchTaskMgrWnd::OnSelectTask()
{
    CXUpdateBPatchTask* task = ChosenTask();
    if (!task)
        return;
    // The caller gets a pointer to a task the list still owns, so it has to use or copy it before
    // that task is removed.
    m_pSelTask = task;
    accept();
}

} // namespace qvconsole
