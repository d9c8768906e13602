/*
 * Provides the dialog frame that channel run windows are built on: a button row, a settings form
 * beside a counter form, and helpers that add widgets and reach them by numeric id. Derived
 * classes add their controls from BuildControls, which Create runs after construction; button and
 * check box clicks then arrive at OnCommand with the id. Strings are GBK on the caller's side and
 * converted at the widget. Traffic counters live in the module and are shown at a limited rate.
 * Closing hides the window, except in unattended mode, where it can end the program after a
 * question.
 */
#include "porthub/channels/frame/RunWndBase.h"

#include "common/sys/Clock.h"
#include "common/sys/MessageBox.h"
#include "common/text/StringFormat.h"
#include "common/text/qt/QtText.h"
#include "porthub/core/model/DaemonQuitLink.h"
#include "porthub/core/model/Module.h"
#include "porthub/core/model/PortHubState.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace qvporthub {

using qvtext::FormatStdString;
using qvtext::GbkToQString;
using qvtext::QStringToGbk;

// Only the empty layouts are made here. Controls must wait for Create, because a virtual call from
// a base constructor would not reach the derived class's BuildControls. The settings form gets
// twice the stretch of the counter form.
CRunWndBase::CRunWndBase(CModule& module, int templateId) : QDialog(nullptr), m_module(module), m_nTemplateId(templateId)
{
    m_pMain = new QVBoxLayout(this);
    m_pButtons = new QHBoxLayout;
    m_pSettings = new QFormLayout;
    m_pCounters = new QFormLayout;
    m_pMain->addLayout(m_pButtons);
    auto* middle = new QHBoxLayout;
    middle->addLayout(m_pSettings, 2);
    middle->addLayout(m_pCounters, 1);
    m_pMain->addLayout(middle);
}

CRunWndBase::~CRunWndBase() = default;

// To be called once the object is fully constructed. The controls come first, so that OnInitDialog
// can already fill them by id.
void CRunWndBase::Create()
{
    BuildControls();
    OnInitDialog();
    setWindowTitle(GbkToQString(m_module.Describe()));
}

// Searches in order of registration, so if an id were registered twice the first widget would be
// found. An unknown id gives null, which the helpers below take as nothing to do.
QWidget* CRunWndBase::Control(int id) const
{
    for (const auto& [cid, widget] : m_controls)
        if (cid == id)
            return widget;
    return nullptr;
}

// The object name is the id in decimal, so the widget with id 1018 is named "1018". The table
// holds plain pointers and does not own the widgets; those made by the Add helpers belong to the
// dialog as their parent.
void CRunWndBase::Register(int id, QWidget* widget)
{
    widget->setObjectName(QString::number(id));
    m_controls.emplace_back(id, widget);
}

// Calls OnCommand directly, without a clicked signal. A disabled button is ignored just as it
// would be for a user, and so is an id that is not a push button.
void CRunWndBase::Click(int id)
{
    if (auto* button = Ctl<QPushButton>(id); button && button->isEnabled())
        OnCommand(id);
}

QPushButton* CRunWndBase::AddButton(QBoxLayout* row, int id, const char* text)
{
    auto* button = new QPushButton(GbkToQString(text), this);
    // Push buttons in a QDialog are auto-default unless told otherwise, which would let Enter
    // press one of them.
    button->setAutoDefault(false);
    Register(id, button);
    connect(button, &QPushButton::clicked, this, [this, id] { OnCommand(id); });
    row->addWidget(button);
    return button;
}

QCheckBox* CRunWndBase::AddCheck(QFormLayout* form, int id, const char* text)
{
    auto* check = new QCheckBox(GbkToQString(text), this);
    Register(id, check);
    form->addRow(check);
    // The clicked signal is sent for user clicks but not for setChecked, so SetControlChecked can
    // load a setting without running its command.
    connect(check, &QCheckBox::clicked, this, [this, id] { OnCommand(id); });
    return check;
}

QLineEdit* CRunWndBase::AddEdit(QFormLayout* form, int id, const char* label)
{
    auto* edit = new QLineEdit(this);
    Register(id, edit);
    form->addRow(GbkToQString(label), edit);
    return edit;
}

QComboBox* CRunWndBase::AddCombo(QFormLayout* form, int id, const char* label)
{
    auto* combo = new QComboBox(this);
    Register(id, combo);
    form->addRow(GbkToQString(label), combo);
    return combo;
}

QLabel* CRunWndBase::AddValue(QFormLayout* form, int id, const char* label)
{
    auto* value = new QLabel(this);
    Register(id, value);
    form->addRow(GbkToQString(label), value);
    return value;
}

QListWidget* CRunWndBase::AddList(QBoxLayout* box, int id)
{
    auto* list = new QListWidget(this);
    Register(id, list);
    box->addWidget(list, 1);
    return list;
}

QPlainTextEdit* CRunWndBase::AddResponse(QBoxLayout* box, int id)
{
    auto* edit = new QPlainTextEdit(this);
    edit->setReadOnly(true);
    // Past 16 blocks the oldest text is discarded. The five lines of ShowDeviceResponse fit within
    // that.
    edit->setMaximumBlockCount(16);
    Register(id, edit);
    box->addWidget(edit);
    return edit;
}

// The widget's type decides how the text is set. Push buttons and check boxes share the last
// branch through their common base, while combo boxes and unknown ids are left untouched.
void CRunWndBase::SetControlText(int id, const std::string& text)
{
    QWidget* w = Control(id);
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        edit->setText(GbkToQString(text));
    else if (auto* label = qobject_cast<QLabel*>(w))
        label->setText(GbkToQString(text));
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(w))
        plain->setPlainText(GbkToQString(text));
    else if (auto* button = qobject_cast<QAbstractButton*>(w))
        button->setText(GbkToQString(text));
}

// Unlike SetControlText, this reads a combo box's current text but returns an empty string for
// buttons. An unknown id also gives an empty string, so the result alone does not tell a missing
// control from an empty one.
std::string CRunWndBase::ControlText(int id) const
{
    QWidget* w = Control(id);
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return QStringToGbk(edit->text());
    if (auto* label = qobject_cast<QLabel*>(w))
        return QStringToGbk(label->text());
    if (auto* plain = qobject_cast<QPlainTextEdit*>(w))
        return QStringToGbk(plain->toPlainText());
    if (auto* combo = qobject_cast<QComboBox*>(w))
        return QStringToGbk(combo->currentText());
    return {};
}

void CRunWndBase::EnableControl(int id, bool on)
{
    if (QWidget* w = Control(id))
        w->setEnabled(on);
}

bool CRunWndBase::IsControlChecked(int id) const
{
    auto* check = Ctl<QCheckBox>(id);
    return check && check->isChecked();
}

void CRunWndBase::SetControlChecked(int id, bool on)
{
    if (auto* check = Ctl<QCheckBox>(id))
        check->setChecked(on);
}

std::vector<std::string> CRunWndBase::ListLines(int id) const
{
    std::vector<std::string> out;
    if (auto* list = Ctl<QListWidget>(id))
        for (int i = 0; i < list->count(); ++i)
            out.push_back(QStringToGbk(list->item(i)->text()));
    return out;
}

// Searches upwards from the newest row and removes the first match only. With 10 rows and recent
// at 3, rows 9, 8 and 7 are tried. The predicate gets the row's text in GBK.
bool CRunWndBase::DropRecentLine(int id, int recent, const std::function<bool(const std::string&)>& same)
{
    auto* list = Ctl<QListWidget>(id);
    if (!list)
        return false;
    for (int i = list->count() - 1; i >= 0 && i >= list->count() - recent; --i) {
        if (same(QStringToGbk(list->item(i)->text()))) {
            // takeItem passes ownership to the caller, so the row has to be deleted here.
            delete list->takeItem(i);
            return true;
        }
    }
    return false;
}

void CRunWndBase::AddListLine(int id, const std::string& line, int maxLines, bool select)
{
    auto* list = Ctl<QListWidget>(id);
    if (!list)
        return;
    // The count is tested before the new line goes in, and a full list is emptied rather than
    // scrolled. With maxLines at 64 it grows to 65 lines, and the next call leaves just the new
    // one.
    if (list->count() > maxLines)
        list->clear();
    list->addItem(GbkToQString(line));
    if (select)
        list->setCurrentRow(list->count() - 1);
}

void CRunWndBase::ClearList(int id)
{
    if (auto* list = Ctl<QListWidget>(id))
        list->clear();
}

void CRunWndBase::ShowCounters()
{
    SetControlText(IDC_RX_PACKETS, FormatStdString("%u", m_module.m_nRxPackets));
    SetControlText(IDC_TX_PACKETS, FormatStdString("%u", m_module.m_nTxPackets));
    SetControlText(IDC_RX_BYTES, FormatStdString("%u", m_module.m_nRxBytes));
    SetControlText(IDC_TX_BYTES, FormatStdString("%u", m_module.m_nTxBytes));
}

namespace {

// The real tick, not the pacing clock a test may freeze: the refresh is a real timer.
std::int64_t SteadyMs()
{
    return static_cast<std::int64_t>(qvsys::CSystemClock().TickMs());
}

} // namespace

// Keeps a burst of packets from repainting the labels each time. The first call after a quiet
// interval paints at once; later ones start a single timer that shows whatever the totals are when
// it fires.
void CRunWndBase::ShowCountersSoon()
{
    const std::int64_t now = SteadyMs();
    if (m_pCounterRefresh && m_pCounterRefresh->isActive())
        return;  // shown when it fires
    if (now - m_tmCountersShown >= kCounterRefreshMs) {
        ShowCounters();
        m_tmCountersShown = now;
        return;
    }
    if (!m_pCounterRefresh) {
        // Created on first need and owned by the window, so it is destroyed with it and its
        // handler cannot outlive the object it captures.
        m_pCounterRefresh = new QTimer(this);
        m_pCounterRefresh->setSingleShot(true);
        connect(m_pCounterRefresh, &QTimer::timeout, this, [this] {
            ShowCounters();
            m_tmCountersShown = SteadyMs();
        });
    }
    // Waits only for the rest of the interval: if the counters were shown 60 ms ago, the delay is
    // kCounterRefreshMs - 60.
    m_pCounterRefresh->start(static_cast<int>(kCounterRefreshMs - (now - m_tmCountersShown)));
}

// The pending refresh is stopped first, as it would otherwise write "0" into labels that are meant
// to be blank until traffic comes.
void CRunWndBase::ZeroCounters()
{
    if (m_pCounterRefresh)
        m_pCounterRefresh->stop();
    m_module.m_nRxPackets = m_module.m_nTxPackets = m_module.m_nRxBytes = m_module.m_nTxBytes = 0;
    for (int id : {IDC_RX_PACKETS, IDC_TX_PACKETS, IDC_RX_BYTES, IDC_TX_BYTES})
        SetControlText(id, {});
}

// Builds the block as separate lines, each with its own line end, and replaces the previous
// response with it. The lines are also returned, so that a caller can use them without reading the
// control back.
std::vector<std::string> CRunWndBase::ShowDeviceResponse(const std::string& sn, const qvsys::TGuid& guid,
                                                         std::uint32_t subCommand, std::int32_t code,
                                                         const std::string& text)
{
    const qvsys::SYSTEMTIME t = qvsys::GetLocalTime();
    std::vector<std::string> lines{
        FormatStdString("设备响应:%04d-%02d-%02d %02d:%02d:%02d %03d\r\n", t.wYear, t.wMonth, t.wDay, t.wHour,
                        t.wMinute, t.wSecond, t.wMilliseconds),
        FormatStdString("设备编号:%s\r\n", sn.c_str()),
        FormatStdString("会话编码:%s\r\n", guid.ToBraced().c_str()),
        FormatStdString("报文标识:%d; 错误码=%d \r\n", static_cast<int>(subCommand), code),
        FormatStdString("响应结果:%s \r\n", text.c_str()),
    };
    std::string block;
    for (const std::string& line : lines)
        block += line;
    SetControlText(IDC_RESPONSE, block);
    return lines;
}

void CRunWndBase::ShowRunWnd()
{
    show();
    raise();
    activateWindow();
}

// An auto-run record alone is not enough; its m_nPlatVer must be non-zero as well.
bool CRunWndBase::IsUnattended()
{
    const CPortHubState& app = PortHubApp();
    return app.m_pAutoRun && app.m_pAutoRun->m_nPlatVer != 0;
}

// The mapping is stopped before the main window is asked to quit, so the channel's own stop steps
// run while the application is still up.
void CRunWndBase::OnUnattendedQuit()
{
    StopMapping();
    qvsys::PostMsg(PortHubApp().m_hMainWnd, WM_APP_QUIT);
}

void CRunWndBase::closeEvent(QCloseEvent* event)
{
    // Qt's own close is refused on both paths, so answering no leaves the window as it is. Hiding
    // does not stop the channel, and ShowRunWnd can bring the window back.
    event->ignore();
    if (!IsUnattended()) {
        hide();
        return;
    }
    if (qvsys::QvMessageBox("您确认要退出吗?", "提示", qvsys::MB_YESNO, this) == qvsys::IDYES)
        OnUnattendedQuit();
}

// QDialog would take Escape as a reject and Enter as a press of the default button. Accepting the
// keys here keeps a stray key from dismissing the window or starting a command.
void CRunWndBase::keyPressEvent(QKeyEvent* event)
{
    // Enter and Escape do nothing here.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CRunWndBase::AddRunButtons()
{
    AddButton(m_pButtons, IDC_START, "启动");
    AddButton(m_pButtons, IDC_STOP, "停止");
    AddButton(m_pButtons, IDC_TEST, "链路测试");
}

// The flag only picks between two wordings of the labels; the ids are the same. A window that
// never calls this can still use the counter methods, since SetControlText ignores ids that are
// not registered.
void CRunWndBase::AddTrafficCounters(bool counterLabels)
{
    AddValue(m_pCounters, IDC_RX_PACKETS, counterLabels ? "接收数据包计数器:" : "接收数据包:");
    AddValue(m_pCounters, IDC_TX_PACKETS, counterLabels ? "发送数据包计数器:" : "发送数据包:");
    AddValue(m_pCounters, IDC_RX_BYTES, counterLabels ? "接收字节计数器:" : "接收字节:");
    AddValue(m_pCounters, IDC_TX_BYTES, counterLabels ? "发送字节计数器:" : "发送字节:");
}

} // namespace qvporthub
