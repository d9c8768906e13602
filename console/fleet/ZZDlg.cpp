/*
 * Base behaviour for dialogs that talk to a server over a module link. Derived dialogs build their
 * controls through the Add helpers, which register widgets by id so that text and state can be
 * read back by number. A request travels in a TZZFnMsg through CallZZ to the module, and its
 * outcome comes back as a line on the log list or status line through ShowLine. InitLink has to
 * run before the first request, because without a module CallZZ only returns an error. A dialog
 * that loads on open sets the pending flag and starts the timer, and OnTick then sends the request
 * its virtual methods describe.
 */
#include "console/fleet/ZZDlg.h"

#include "common/sys/MessageBox.h"
#include "common/text/TextCase.h"
#include "common/text/qt/QtText.h"
#include "common/ui/ColumnFit.h"
#include "common/ui/ModalRunner.h"
#include "common/ui/PopupMenu.h"
#include "common/wire/BinArchive.h"
#include "console/fleet/ASXRecords.h"
#include "console/fleet/ASXReportModel.h"
#include "console/platform/ZZDefs.h"
#include "console/platform/ZZModule.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QComboBox>
#include <QCursor>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QItemSelectionModel>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstdarg>
#include <cstdio>

namespace qvconsole {

using qvtext::GbkToQString;
using qvtext::QStringToGbk;

namespace {
// Request bodies are written into an archive of this size.
constexpr int kBodyArchiveSize = 8192;
} // namespace

// Formats in two passes. vsnprintf returns the length without the terminator, so a text of up to
// 1023 bytes is taken from the stack buffer, while one of 1024 bytes is formatted again into a
// string of the exact size. A formatting error gives an empty string.
std::string ZzFormat(const char* format, ...)
{
    char buf[1024];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    if (n < 0)
        return {};
    if (static_cast<std::size_t>(n) < sizeof buf)
        return std::string(buf, static_cast<std::size_t>(n));
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    // The first pass used up the argument list, so it has to be started afresh before the second.
    va_start(args, format);
    std::vsnprintf(out.data(), out.size(), format, args);
    va_end(args);
    // Drops the extra byte that only gave vsnprintf room for its terminator.
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string ZzStampText(const qvsys::SYSTEMTIME& t)
{
    return ZzFormat("%04d-%02d-%02d %02d:%02d:%02d %03d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                    t.wSecond, t.wMilliseconds);
}

std::string ZzFailureLine(const qvsys::SYSTEMTIME& t, int err, const std::string& text)
{
    return ZzStampText(t) + ZzFormat(" 操作失败 Err=%d %s", err, text.c_str());
}

std::string ZzResponseLine(const qvsys::SYSTEMTIME& t, int result, const std::string& info)
{
    return ZzStampText(t) + ZzFormat(" 远程响应 Err:%d Inf:%s", result, info.c_str());
}

std::string ZzTimeText(std::int64_t seconds)
{
    const qvsys::SYSTEMTIME t = qvsys::ToLocalTime(seconds);
    return ZzFormat("%04d-%02d-%02d %02d:%02d:%02d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
}

// Whether the link is borrowed is settled here for the dialog's lifetime. Without a lent module
// m_pModule stays null until InitLink creates one.
CZZDlg::CZZDlg(int templateId, const char* caption, CZZModule* lent, QWidget* parent)
    : QDialog(parent), m_nTemplateId(templateId), m_pModule(lent), m_bLent(lent != nullptr)
{
    setWindowTitle(GbkToQString(caption));
}

// Defined here and not in the header because destroying m_pOwnModule needs the complete CZZModule
// type, which the header only declares.
CZZDlg::~CZZDlg() = default;

void CZZDlg::InitLink(const std::string& host, int port)
{
    // A lent module is not started again, only its notifications are turned to this dialog. The
    // lender takes them back in RunNested.
    if (m_bLent) {
        m_pModule->SetNotifyWnd(TargetId());
        return;
    }
    m_pOwnModule = std::make_unique<CZZModule>();
    // Calls go through m_pModule whether the link is own or lent; m_pOwnModule only holds the
    // ownership.
    m_pModule = m_pOwnModule.get();
    m_pModule->Start(host, static_cast<unsigned>(port), TargetId());
}

void CZZDlg::StartLoadTimer()
{
    SetTimer(kZZLoadTimer, kZZLoadTickMs);
}

// An unknown id gives null, and the accessors below build on that: a dynamic_cast of null is null,
// so text reads as empty, checks read as false and setters do nothing.
QWidget* CZZDlg::Control(int id) const
{
    const auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

std::string CZZDlg::ControlText(int id) const
{
    QWidget* w = Control(id);
    // None of the tested widget classes derives from another, so the order of these casts does not
    // affect the result.
    if (auto* e = dynamic_cast<QLineEdit*>(w))
        return QStringToGbk(e->text());
    if (auto* e = dynamic_cast<QPlainTextEdit*>(w))
        return QStringToGbk(e->toPlainText());
    if (auto* c = dynamic_cast<QComboBox*>(w))
        return QStringToGbk(c->currentText());
    if (auto* b = dynamic_cast<QAbstractButton*>(w))
        return QStringToGbk(b->text());
    if (auto* l = dynamic_cast<QLabel*>(w))
        return QStringToGbk(l->text());
    return {};
}

std::string CZZDlg::Trimmed(int id) const
{
    return qvtext::TrimStdString(ControlText(id));
}

// A combo box takes the text into its edit field, so one that is not editable keeps showing its
// current item.
void CZZDlg::SetControlText(int id, const std::string& gbk)
{
    QWidget* w = Control(id);
    const QString text = GbkToQString(gbk);
    if (auto* e = dynamic_cast<QLineEdit*>(w))
        e->setText(text);
    else if (auto* e = dynamic_cast<QPlainTextEdit*>(w))
        e->setPlainText(text);
    else if (auto* c = dynamic_cast<QComboBox*>(w))
        c->setEditText(text);
    else if (auto* b = dynamic_cast<QAbstractButton*>(w))
        b->setText(text);
    else if (auto* l = dynamic_cast<QLabel*>(w))
        l->setText(text);
}

bool CZZDlg::IsChecked(int id) const
{
    auto* b = dynamic_cast<QAbstractButton*>(Control(id));
    return b && b->isChecked();
}

void CZZDlg::SetChecked(int id, bool checked)
{
    if (auto* b = dynamic_cast<QAbstractButton*>(Control(id)))
        b->setChecked(checked);
}

bool CZZDlg::IsEnabled(int id) const
{
    QWidget* w = Control(id);
    return w && w->isEnabled();
}

QLineEdit* CZZDlg::AddEdit(int id, bool readOnly, bool password)
{
    auto* e = Add(id, new QLineEdit(this));
    e->setReadOnly(readOnly);
    if (password)
        e->setEchoMode(QLineEdit::Password);
    return e;
}

QPlainTextEdit* CZZDlg::AddMultiLine(int id)
{
    return Add(id, new QPlainTextEdit(this));
}

QPushButton* CZZDlg::AddButton(int id, const char* caption, std::function<void()> onClick)
{
    auto* b = Add(id, new QPushButton(GbkToQString(caption), this));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Return pressed in an
    // edit would then click one of them.
    b->setAutoDefault(false);
    // Ids 1 and 2 are the closing buttons: 1 ends the dialog with Accepted, 2 with Rejected. An
    // onClick passed for either of them is ignored.
    if (id == 1 || id == 2)
        connect(b, &QPushButton::clicked, this, [this, id] { done(id == 1 ? QDialog::Accepted : QDialog::Rejected); });
    else if (onClick)
        connect(b, &QPushButton::clicked, this, std::move(onClick));
    return b;
}

QCheckBox* CZZDlg::AddCheck(int id, const char* caption)
{
    return Add(id, new QCheckBox(GbkToQString(caption), this));
}

QLabel* CZZDlg::AddLabel(const char* text)
{
    return new QLabel(GbkToQString(text), this);
}

// Besides creating the field this makes it the dialog's log surface, but a log list takes
// precedence when both exist.
QLineEdit* CZZDlg::AddStatusLine(int id)
{
    m_pStatusLine = Add(id, new QLineEdit(this));
    m_pStatusLine->setReadOnly(true);
    return m_pStatusLine;
}

QListWidget* CZZDlg::AddLogList(int id)
{
    m_pLogList = Add(id, new QListWidget(this));
    return m_pLogList;
}

// Call once, on a dialog that has no layout yet: the new box layout becomes the dialog's own and
// takes over form. It also creates the log list, so ShowLine writes there from then on. The exit
// button has id 1 and therefore closes with Accepted.
void CZZDlg::LayOutForm(QLayout* form, const char* submitCaption, std::function<void()> onSubmit)
{
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(AddButton(1013, submitCaption, std::move(onSubmit)));
    buttons->addWidget(AddButton(1, "退出"));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    layout->addWidget(AddLogList(1041));
}

QTreeWidget* CZZDlg::AddReport(int id, const std::vector<std::pair<const char*, int>>& columns)
{
    auto* list = Add(id, new QTreeWidget(this));
    list->setRootIsDecorated(false);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setUniformRowHeights(true);
    QStringList headers;
    for (const auto& c : columns)
        headers << GbkToQString(c.first);
    list->setHeaderLabels(headers);
    for (int i = 0; i < static_cast<int>(columns.size()); ++i)
        list->setColumnWidth(i, columns[static_cast<std::size_t>(i)].second);
    qvui::FitColumnsToHeaders(*list);
    return list;
}

// The model is a child of the dialog, which deletes it; the reference parameter only hands the
// caller a pointer for feeding it records.
QTreeView* CZZDlg::AddModelReport(int id, const std::vector<std::pair<const char*, int>>& columns,
                                  CASXReportModel*& model)
{
    std::vector<std::string> headers;
    for (const auto& c : columns)
        headers.emplace_back(c.first);
    model = new CASXReportModel(std::move(headers), this);
    auto* view = Add(id, new QTreeView(this));
    view->setRootIsDecorated(false);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setUniformRowHeights(true);
    // The view has no columns until it has a model, so the widths can only be set after this.
    view->setModel(model);
    for (int i = 0; i < static_cast<int>(columns.size()); ++i)
        view->setColumnWidth(i, columns[static_cast<std::size_t>(i)].second);
    qvui::FitColumnsToHeaders(*view);
    return view;
}

void CZZDlg::ConnectContextMenu(QAbstractItemView* list, int listId)
{
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list, &QWidget::customContextMenuRequested, this, [this, list, listId](const QPoint& pos) {
        // This comes before ContextMenu() is asked, since that call takes note of the selected
        // row.
        qvui::RightClickRow(*list, pos);
        if (QAction* chosen = qvui::RunPopupMenu(ContextMenu(listId), list->viewport()->mapToGlobal(pos)))
            OnCommand(chosen->data().toInt());
    });
}

// A separator is listed as 0, so the result keeps the menu's order and grouping: command 5, a
// separator and command 7 give 5, 0, 7.
std::vector<int> CZZDlg::MenuCommands(const QMenu& menu)
{
    std::vector<int> ids;
    for (QAction* a : menu.actions())
        ids.push_back(a->isSeparator() ? 0 : a->data().toInt());
    return ids;
}

// The selection lists every selected cell in no promised order, so the smallest row is searched
// for: rows 4 and 2 selected across three columns give six indexes and the answer 2. Child items
// are skipped because their row numbers count within their parent.
int CZZDlg::FirstSelectedRow(QAbstractItemView* list)
{
    int best = -1;
    if (QItemSelectionModel* selection = list->selectionModel())
        for (const QModelIndex& index : selection->selectedIndexes())
            if (!index.parent().isValid() && (best < 0 || index.row() < best))
                best = index.row();
    return best;
}

// A row outside the model yields an invalid index, so the selection stays empty and the result is
// -1.
int CZZDlg::SelectOnly(QAbstractItemView* list, int row)
{
    list->clearSelection();
    const QModelIndex index = list->model() ? list->model()->index(row, 0) : QModelIndex();
    if (index.isValid())
        list->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    return FirstSelectedRow(list);
}

std::string CZZDlg::ItemKey(QTreeWidgetItem* item)
{
    return item ? item->data(0, Qt::UserRole).toByteArray().toStdString() : std::string();
}

// Accepts the -1 of FirstSelectedRow directly; a row without an item gives an empty key.
std::string CZZDlg::RowKey(QTreeWidget* list, int row)
{
    return ItemKey(row >= 0 ? list->topLevelItem(row) : nullptr);
}

void CZZDlg::SetItemKey(QTreeWidgetItem* item, const std::string& key)
{
    // Stored as raw bytes, so the key comes back from ItemKey unchanged, without a text conversion
    // in between.
    item->setData(0, Qt::UserRole, QByteArray::fromStdString(key));
}

void CZZDlg::SetRowTexts(QTreeWidgetItem* item, std::initializer_list<std::string> texts)
{
    int column = 0;
    for (const std::string& text : texts)
        item->setText(column++, GbkToQString(text));
}

void CZZDlg::FillShareList(QTreeWidget* list, const std::map<std::string, std::unique_ptr<TASXShare>>& shares)
{
    list->clear();
    for (const auto& [key, s] : shares) {
        auto* item = new QTreeWidgetItem(list);
        SetRowTexts(item, {s->account, ZzTimeText(s->tShare)});
        // The row keeps the map's key and not the displayed account, so the record can be found
        // again in the same map.
        SetItemKey(item, key);
    }
}

void CZZDlg::AddMenuCommand(QMenu& menu, const char* text, int id)
{
    menu.addAction(GbkToQString(text))->setData(id);
}

void CZZDlg::FillSuspended(QTreeWidget* list, const std::function<void()>& fill)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    list->setUpdatesEnabled(false);
    fill();
    // Enabling updates again schedules the repaint itself, so fill need not ask for one.
    list->setUpdatesEnabled(true);
    QApplication::restoreOverrideCursor();
}

// Chooses the surface in the same order as ShowLine, so it reads back what was written there; with
// no surface the result is empty.
std::vector<std::string> CZZDlg::SurfaceLines() const
{
    std::vector<std::string> lines;
    if (m_pLogList) {
        for (int i = 0; i < m_pLogList->count(); ++i)
            lines.push_back(QStringToGbk(m_pLogList->item(i)->text()));
    } else if (m_pStatusLine) {
        lines.push_back(QStringToGbk(m_pStatusLine->text()));
    }
    return lines;
}

void CZZDlg::ShowLine(const std::string& line)
{
    if (m_pLogList) {
        // With a maximum of 9 the list grows to nine lines. The tenth finds a count of 9, which is
        // above 8, so the list is emptied and that line stands alone.
        if (m_pLogList->count() > kLogListMax - 1)
            m_pLogList->clear();
        m_pLogList->addItem(GbkToQString(line));
    } else if (m_pStatusLine) {
        m_pStatusLine->setText(GbkToQString(line));
    }
}

void CZZDlg::ReportFailure(int err, const std::string& text)
{
    ShowLine(ZzFailureLine(qvsys::GetLocalTime(), err, text));
}

void CZZDlg::ReportResponse(const TZZFnMsg& msg)
{
    ReportResponse(msg.nResult, msg.strInfo);
}

void CZZDlg::ReportResponse(int result, const std::string& info)
{
    ShowLine(ZzResponseLine(qvsys::GetLocalTime(), result, info));
}

int CZZDlg::CallZZ(TZZFnMsg& msg, int seconds)
{
    if (!m_pModule)
        return ZZ_ERR_NO_THREAD;
    // The cap only shortens: a cap of 2 turns a 5-second wait into 2, while a 1-second wait stays,
    // and a cap of 0 changes nothing.
    if (m_nWaitCap > 0 && seconds > m_nWaitCap)
        seconds = m_nWaitCap;
    return m_pModule->Call(msg, seconds);
}

// The message is cleared only after its result and info have been shown, so the caller gets the
// result code but can no longer read the reply. A caller that needs the body uses CallZZ, as
// OnTick does.
int CZZDlg::CallAndReport(TZZFnMsg& msg, int seconds)
{
    const int err = CallZZ(msg, seconds);
    if (err != 0)
        ReportFailure(err);
    else
        ReportResponse(msg);
    msg.Clear();
    return err;
}

// A failed call leaves no line on the log surface, and the box does not name the error code; the
// caller gets it as the return value.
int CZZDlg::CallOrBox(TZZFnMsg& msg, int seconds)
{
    const int err = CallZZ(msg, seconds);
    if (err != 0)
        qvsys::QvMessageBox("远程操作失败!", "提示", qvsys::MB_OK, this);
    else
        ReportResponse(msg);
    msg.Clear();
    return err;
}

// On false msg has not been given the new body, so the caller must not send it.
bool CZZDlg::SetBody(TZZFnMsg& msg, const std::function<void(qvwire::CBinArchive&)>& write)
{
    qvwire::CBinArchive ar(kBodyArchiveSize);
    write(ar);
    // A body cut at the archive's end would be a different request: it is not sent.
    if (ar.HasOverflow())
        return false;
    msg.SetBlob(ar.Buffer(), ar.Length());
    return true;
}

int CZZDlg::RunNested(QDialog& dialog)
{
    const int result = qvui::RunModal(dialog);
    // The nested dialog's InitLink turned the module's notifications to itself. Without taking
    // them back, log lines would go on being announced to a dialog that has closed.
    if (m_pModule)
        m_pModule->SetNotifyWnd(TargetId());
    return result;
}

void CZZDlg::OnMessage(std::uint32_t code, qvsys::WPARAM, qvsys::LPARAM)
{
    if (code != WM_ZZ_LOG || !m_pModule)
        return;
    // One notification may stand for several queued lines, so the queue is drained. A later
    // notification for a line already taken simply finds nothing.
    while (std::optional<TZZLog> line = m_pModule->TakeLog())
        ShowLine(ZzStampText(line->time) + " " + line->source + " " + line->text);
}

void CZZDlg::OnTimer(std::uint32_t timerId)
{
    if (timerId == kZZLoadTimer)
        OnTick();
}

void CZZDlg::OnTick()
{
    // While a question or a nested dialog of this one is open, a handler is still running:
    // the tick waits, so no load replaces the records that handler holds.
    QWidget* modal = QApplication::activeModalWidget();
    // A dialog run modally is itself the active modal widget, and that must not hold up its own
    // load.
    if (!m_pModule || (modal && modal != this))
        return;
    int connected = 0;
    // Failing to get the statistics counts as not connected.
    if (m_pModule->GetStats(0, connected) != 0)
        connected = 0;
    // Called before the checks for a pending load, so the dialog follows the connection even when
    // there is nothing to load.
    OnTickState(connected != 0);
    if (!connected || !m_bLoadPending || LoadCode() == 0)
        return;
    const bool oneTry = OneTryPerRefresh();
    // Cleared before the call, so a failure or an empty body does not lead to a second try.
    if (oneTry)
        m_bLoadPending = false;
    TZZFnMsg msg;
    msg.nCode = LoadCode();
    FillLoadRequest(msg);
    const int err = CallZZ(msg, LoadSeconds());
    if (err != 0) {
        ReportFailure(err);
        // Failed calls are counted across ticks. The one that brings the count to ZZ_LOAD_TRIES
        // drops the flag and zeroes the count, so the timer stops asking until a load is requested
        // again.
        if (!oneTry && ++m_nFailedTries >= ZZ_LOAD_TRIES) {
            m_nFailedTries = 0;
            m_bLoadPending = false;
        }
    } else if (msg.body.empty()) {
        // The code is 0 because the call itself succeeded. The flag is left alone and nothing is
        // counted, so unless only one try is allowed the next tick asks again.
        ReportFailure(0, "数据体异常!");
    } else {
        // Cleared before OnLoadReply, so that the handler can request another load by setting the
        // flag again.
        m_bLoadPending = false;
        ReportResponse(msg);
        OnLoadReply(msg);
    }
    // The reply is cleared here, so OnLoadReply has to copy whatever it wants to keep.
    msg.Clear();
}

} // namespace qvconsole
