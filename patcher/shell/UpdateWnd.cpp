/*
 * Shows the module catalogue as a list with check boxes and turns the user's choices into
 * installs, from the cache where that works and by download otherwise. A row carries its module's
 * address as a key, which ties cells, ticks and progress reports to the catalogue's entries. The
 * downloader reports through PostProgress, which queues under m_lock and posts a message;
 * OnProgress then empties the queue, updates the cells and starts the install once a download is
 * done. The constructor creates the downloader but StartDownloader sets it going, and
 * StopDownloader is called both by the orderly quit and by the destructor.
 */
#include "patcher/shell/UpdateWnd.h"

#include "common/sys/MessageBox.h"
#include "common/ui/PopupMenu.h"
#include "common/text/qt/QtText.h"
#include "patcher/core/ClientPrograms.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>

namespace qvpatcher {

namespace {

QString Text(const std::string& gbk)
{
    return qvtext::GbkToQString(gbk);
}

// One width per column, in the order of the headings. They add up to 810, which fits the initial
// window width of 860.
constexpr int kColumnWidths[CMyMainWnd::kColumns] = {90, 120, 160, 80, 80, 90, 70, 120};

} // namespace

CMyMainWnd::CMyMainWnd(Services services, QWidget* parent)
    : QDialog(parent), m_services(std::move(services))
{
    // A caller can supply its own way of closing the client programs; this default is used when it
    // supplies none. Callers take 0 as leave to go on and anything else as a stop.
    if (!m_services.closeClientPrograms)
        m_services.closeClientPrograms = [folder = m_services.folders.appDir](QObject* owner) {
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
            const int result = CloseClientPrograms(folder, owner);
            QGuiApplication::restoreOverrideCursor();
            return result;
        };
    // The window passes itself as the receiver of reports, so the downloader must be stopped
    // before the window's queue and lock are destroyed.
    m_pDownloader = std::make_unique<CWebTaskMgr>(m_services.folders, m_services.downloadBase, *this,
                                                  m_services.downloaderLog);
    setWindowTitle(Text("Halvex客户端 更新升级服务"));
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint | Qt::WindowMinMaxButtonsHint);

    auto* buttons = new QHBoxLayout;
    m_selectAll = new QPushButton(Text("全选"));
    m_selectNone = new QPushButton(Text("全不选"));
    m_updateAll = new QPushButton(Text("一键更新"));
    buttons->addWidget(m_selectAll);
    buttons->addWidget(m_selectNone);
    buttons->addWidget(m_updateAll);
    buttons->addWidget(new QLabel(Text("提示:升级操作前，请关闭所有本系统的客户端模块.")), 1);

    m_list = new QTreeWidget;
    m_list->setColumnCount(kColumns);
    m_list->setRootIsDecorated(false);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    // With this policy the list emits customContextMenuRequested, connected below, instead of
    // showing a menu itself.
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    const char* headings[kColumns] = {"类型", "名称", "描述", "安装版本", "最新版本", "状态", "下载(%)", "信息"};
    QStringList labels;
    for (const char* h : headings)
        labels << Text(h);
    m_list->setHeaderLabels(labels);
    for (int c = 0; c < kColumns; ++c)
        m_list->setColumnWidth(c, kColumnWidths[c]);

    m_statusBar = new QStatusBar;
    m_statusBar->setSizeGripEnabled(false);
    m_statusBar->showMessage(QStringLiteral("AAAA"));

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(m_list, 1);
    layout->addWidget(m_statusBar);
    resize(860, 420);

    connect(m_selectAll, &QPushButton::clicked, this, [this] { OnSelectAll(); });
    connect(m_selectNone, &QPushButton::clicked, this, [this] { OnSelectNone(); });
    connect(m_updateAll, &QPushButton::clicked, this, [this] { OnUpdateAll(); });
    connect(m_list, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& pos) { ShowContextMenu(pos); });
    // itemChanged also fires for text changes, so the column test keeps progress texts from
    // recomputing the button. m_bFilling silences the signals of a bulk fill, when the list is
    // half built.
    connect(m_list, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem*, int column) {
        if (column == kColKind && !m_bFilling)
            UpdateButtonState();
    });
    FillList();
}

CMyMainWnd::~CMyMainWnd()
{
    KillTimer(kButtonTimer);
    // Stopped here and not left to member destruction, so that no report arrives while the members
    // are going away.
    StopDownloader();
}

void CMyMainWnd::StartDownloader()
{
    m_pDownloader->Start();
    SetTimer(kButtonTimer, 3000);
    // The button starts disabled; a tick, a changed check box or the first timer call sets its
    // real state.
    m_updateAll->setEnabled(false);
}

void CMyMainWnd::StopDownloader()
{
    if (m_pDownloader)
        m_pDownloader->Stop();
}

// The list takes ownership of the row. The flags, tick and key are set before it is added, so they
// raise no itemChanged.
QTreeWidgetItem* CMyMainWnd::AppendRow(const CQVModule* module)
{
    auto* row = new QTreeWidgetItem;
    row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
    row->setCheckState(kColKind, Qt::Unchecked);
    row->setData(kColKind, Qt::UserRole, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(module)));
    row->setText(kColKind, Text(GetModuleKindName(module->m_nKind)));
    m_list->addTopLevelItem(row);
    return row;
}

void CMyMainWnd::SetRowTexts(QTreeWidgetItem* row, const CQVModule& module)
{
    row->setText(kColName, Text(module.m_strName));
    row->setText(kColDesc, Text(module.m_strDesc));
    row->setText(kColLVer, Text(module.m_strLVer));
    row->setText(kColPVer, Text(module.m_strPVer));
}

void CMyMainWnd::FillList()
{
    m_bFilling = true;
    m_list->clear();
    for (const auto& m : m_services.catalog->Modules())
        SetRowTexts(AppendRow(m.get()), *m);
    m_bFilling = false;
}

// Addresses are compared as numbers and not followed, so a pointer to a module that no longer
// exists is harmless here. Null when no row carries the key.
QTreeWidgetItem* CMyMainWnd::FindRow(const CQVModule* module) const
{
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = m_list->topLevelItem(i);
        if (row->data(kColKind, Qt::UserRole).value<quintptr>() == reinterpret_cast<quintptr>(module))
            return row;
    }
    return nullptr;
}

// Besides giving write access, this checks that the catalogue still holds the module, by comparing
// addresses before anything is read through the pointer. Callers must handle null.
CQVModule* CMyMainWnd::Mutable(const CQVModule* module) const
{
    for (const auto& m : m_services.catalog->Modules())
        if (m.get() == module)
            return m.get();
    return nullptr;
}

void CMyMainWnd::SetCell(const CQVModule* module, Column column, const std::string& text)
{
    QTreeWidgetItem* row = FindRow(module);
    if (!row)
        return;
    row->setText(column, Text(text));
    // Messages are longer than their narrow columns: the tool tip shows them whole.
    if (column == kColDownload || column == kColInfo)
        row->setToolTip(column, text.empty() ? QString() : Text(text));
}

std::string CMyMainWnd::CellToolTip(const CQVModule* module, Column column) const
{
    const QTreeWidgetItem* row = FindRow(module);
    return row ? qvtext::QStringToGbk(row->toolTip(column)) : std::string();
}

std::string CMyMainWnd::CellText(const CQVModule* module, Column column) const
{
    const QTreeWidgetItem* row = FindRow(module);
    return row ? qvtext::QStringToGbk(row->text(column)) : std::string();
}

bool CMyMainWnd::IsChecked(const CQVModule* module) const
{
    const QTreeWidgetItem* row = FindRow(module);
    return row && row->checkState(kColKind) == Qt::Checked;
}

void CMyMainWnd::SetChecked(const CQVModule* module, bool checked)
{
    // Outside a fill this raises itemChanged when the tick really changes, and so updates the
    // button too.
    if (QTreeWidgetItem* row = FindRow(module))
        row->setCheckState(kColKind, checked ? Qt::Checked : Qt::Unchecked);
}

bool CMyMainWnd::IsUpdateEnabled() const
{
    return m_updateAll->isEnabled();
}

std::string CMyMainWnd::StatusText() const
{
    return qvtext::QStringToGbk(m_statusBar->currentMessage());
}

void CMyMainWnd::SetStatusText(const std::string& text)
{
    m_statusBar->showMessage(Text(text));
}

// Existing rows are kept and just get new texts, so ticks and progress cells survive a refresh;
// modules without a row are appended. The part after the early return runs for the first refresh
// alone, so later ones do not undo the user's ticks or bring the window up again.
void CMyMainWnd::RefreshList()
{
    m_bFilling = true;
    for (const auto& m : m_services.catalog->Modules()) {
        QTreeWidgetItem* row = FindRow(m.get());
        if (!row)
            row = AppendRow(m.get());
        SetRowTexts(row, *m);
    }
    m_bFilling = false;
    if (!m_bFirstRefresh)
        return;
    m_bFirstRefresh = false;
    bool any = false;
    for (const auto& m : m_services.catalog->Modules()) {
        if (!m->IsUpdatable())
            continue;
        SetChecked(m.get(), true);
        SetCell(m.get(), kColInfo, "可以更新");
        any = true;
    }
    UpdateButtonState();
    // The window shows itself only when the first list offers an update; otherwise it stays as it
    // was.
    if (any) {
        show();
        raise();
    }
}

// Three things must hold together: a ticked row, an empty download queue and at least one
// updatable module. With two rows ticked and one download still queued the button stays disabled.
void CMyMainWnd::UpdateButtonState()
{
    bool checked = false;
    for (int i = 0; i < m_list->topLevelItemCount() && !checked; ++i)
        checked = m_list->topLevelItem(i)->checkState(kColKind) == Qt::Checked;
    m_updateAll->setEnabled(checked && m_pDownloader->IsEmpty() && m_services.catalog->CountUpdatable() > 0);
}

void CMyMainWnd::OnTimer(std::uint32_t timerId)
{
    // The end of the download queue does not update the button by itself, so this poll is what
    // enables it again.
    if (timerId == kButtonTimer)
        UpdateButtonState();
}

void CMyMainWnd::OnSelectAll()
{
    for (int i = 0; i < m_list->topLevelItemCount(); ++i)
        m_list->topLevelItem(i)->setCheckState(kColKind, Qt::Checked);
    // When the rows already had this state no itemChanged fires, so the button is updated
    // explicitly.
    UpdateButtonState();
}

void CMyMainWnd::OnSelectNone()
{
    for (int i = 0; i < m_list->topLevelItemCount(); ++i)
        m_list->topLevelItem(i)->setCheckState(kColKind, Qt::Unchecked);
    UpdateButtonState();
}

void CMyMainWnd::ShowInstallBusy(const CQVModule& module)
{
    SetCell(&module, kColState, "等待安装");
    SetCell(&module, kColInfo, kInstallBusyText);
}

// True means the module needs no download now, which covers a busy install as well as a finished
// one. False, for a module that is not cached or whose cached install failed, sends the caller on
// to the download.
bool CMyMainWnd::TryCacheInstall(CQVModule& module)
{
    const auto result = InstallFromCache(m_services.folders, module);
    if (result == CacheInstallResult::NotCached)
        return false;
    if (result == CacheInstallResult::Busy) {
        ShowInstallBusy(module); // offered still: the next click tries again
        return true;
    }
    // This precedes the failure return on purpose: the version cell must follow the module even
    // when the install did not succeed.
    SetCell(&module, kColLVer, module.m_strLVer); // emptied when a failed install left the module mixed
    if (result != CacheInstallResult::Installed)
        return false;
    SetCell(&module, kColState, "安装完成");
    SetCell(&module, kColInfo, "");
    return true;
}

void CMyMainWnd::OnDownloadInstall(const CQVModule* target)
{
    CQVModule* module = Mutable(target);
    if (!module)
        return;
    // The client programs are closed before any question or install; if that does not succeed,
    // nothing is installed or queued.
    if (m_services.closeClientPrograms(this) != 0)
        return;
    // An updatable module goes ahead without a question; a current one is reinstalled only after
    // an explicit yes.
    if (!module->IsUpdatable() &&
        qvsys::QvMessageBox("已经是最新版本,是否重新安装?", "提示", qvsys::MB_YESNO | qvsys::MB_ICONQUESTION, this) !=
            qvsys::IDYES)
        return;
    // The cache is tried only when it can serve the module. If that attempt fails, the download
    // below is the fallback.
    if (!module->NeedsDownload() && TryCacheInstall(*module))
        return;
    m_pDownloader->QueueDownload(*module);
}

void CMyMainWnd::OnUpdateAll()
{
    // Asked once for the whole batch, before the first module is touched.
    if (m_services.closeClientPrograms(this) != 0)
        return;
    for (const auto& m : m_services.catalog->Modules()) {
        // A tick alone is not enough: after selecting all rows, modules that are already current
        // are passed over without the reinstall question.
        if (!IsChecked(m.get()) || !m->IsUpdatable())
            continue;
        if (!m->NeedsDownload() && TryCacheInstall(*m))
            continue;
        m_pDownloader->QueueDownload(*m);
    }
    // If anything was queued this disables the button at once, so a second click cannot start the
    // same batch again.
    UpdateButtonState();
}

// Runs after a finished download and translates the install's outcome into cells. An incomplete
// outcome changes none of them, leaving the state set by the caller.
void CMyMainWnd::ShowDownloadInstall(CQVModule& module)
{
    std::string message;
    switch (InstallDownloaded(m_services.folders, module, message)) {
    case DownloadInstallResult::Incomplete:
        break;
    case DownloadInstallResult::AlreadyInstalled:
        SetCell(&module, kColState, "安装完成");
        break;
    case DownloadInstallResult::Installed:
        SetCell(&module, kColLVer, module.m_strLVer);
        SetCell(&module, kColState, "安装完成");
        break;
    case DownloadInstallResult::Failed:
        // The version cell is rewritten on failure too, since a failed install can change the
        // installed version the module records.
        SetCell(&module, kColLVer, module.m_strLVer);
        SetCell(&module, kColState, "安装错误");
        SetCell(&module, kColInfo, message);
        break;
    case DownloadInstallResult::Busy:
        ShowInstallBusy(module);
        break;
    }
}

void CMyMainWnd::ShowContextMenu(const QPoint& pos)
{
    // Off the rows no module is chosen, whatever was selected before.
    qvui::RightClickRow(*m_list, pos);
    const QList<QTreeWidgetItem*> selected = m_list->selectedItems();
    QTreeWidgetItem* row = selected.isEmpty() ? nullptr : selected.front();
    // The module is taken from the row now, while it is certain which row was clicked; an empty
    // selection gives null and no menu.
    m_pMenuModule = row ? reinterpret_cast<const CQVModule*>(row->data(kColKind, Qt::UserRole).value<quintptr>())
                        : nullptr;
    if (!m_pMenuModule)
        return;
    auto menu = std::make_unique<QMenu>(this);
    QAction* install = menu->addAction(Text("下载安装"));
    menu->addSeparator();
    menu->addAction(Text("详情"));
    // The menu is handed over to the call. Afterwards the action pointer is compared but not used,
    // so it may already be gone with its menu.
    if (qvui::RunPopupMenu(std::move(menu), m_list->viewport()->mapToGlobal(pos)) == install)
        OnDownloadInstall(m_pMenuModule);
}

// May be called from outside the window's thread: the list widgets are not touched here. The
// report is queued before the message is posted, so the handler finds it, and the lock is released
// before posting.
void CMyMainWnd::PostProgress(TWebCommLog report)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_reports.push_back(std::move(report));
    }
    Post(WM_PATCHER_PROGRESS);
}

void CMyMainWnd::OnMessage(std::uint32_t code, qvsys::WPARAM, qvsys::LPARAM)
{
    if (code == WM_PATCHER_PROGRESS)
        OnProgress();
}

void CMyMainWnd::OnProgress()
{
    std::deque<TWebCommLog> reports;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // The swap takes all waiting reports at once and holds the lock briefly, so a long install
        // below does not block the downloader. If three reports were queued before the first
        // message, that message handles all three and the other two find an empty queue.
        reports.swap(m_reports);
    }
    for (const auto& r : reports)
        HandleProgress(r);
}

void CMyMainWnd::HandleProgress(const TWebCommLog& report)
{
    CQVModule* module = Mutable(report.module);
    // A report can arrive after its module has left the catalogue; it is dropped before the module
    // is touched.
    if (!module || !FindRow(module))
        return;
    switch (report.kind) {
    case WEBLOG_STATUS:
        SetCell(module, kColState, report.text);
        break;
    case WEBLOG_PROGRESS:
        SetCell(module, kColState, "正在下载");
        SetCell(module, kColDownload, report.text);
        SetCell(module, kColInfo, "");
        break;
    case WEBLOG_DONE:
        // A negative result marks a failed download. The cached version, check and length stay as
        // they were, and no install is tried.
        if (report.result < 0) {
            SetCell(module, kColState, "下载错误");
            SetCell(module, kColDownload, report.text);
            break;
        }
        // What was downloaded is recorded in the module before the install step, which works on
        // that same module. The changed flag makes the frame's next timer tick save it.
        module->m_strCCVer = report.version;
        module->m_strCCCheck = report.check;
        module->m_nCCFLen = report.length;
        m_services.catalog->m_bChanged = true;
        SetCell(module, kColState, "下载完成");
        SetCell(module, kColInfo, "");
        ShowDownloadInstall(*module);
        break;
    default:
        break;
    }
}

void CMyMainWnd::closeEvent(QCloseEvent* event)
{
    // The close is refused in both cases: the window is hidden while a console runs, and otherwise
    // the quit request ends the whole updater, which then stops the downloader in order.
    event->ignore();
    if (IsConsoleRunning())
        hide();
    else if (m_services.requestQuit)
        m_services.requestQuit();
}

} // namespace qvpatcher
