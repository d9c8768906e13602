/*
 * Lets the user write a value to one point and follows that point's current value while the dialog
 * is open. ShowFor sets the point and starts the timer, whose ticks call RefreshDisplay. The send
 * and set buttons all end in Write, which checks link and rights, sends the value and records the
 * operation; the answer comes back through OnMessage to OnValueWriteResponse. These paths share
 * m_pSensor, a plain pointer the dialog does not own: null means no point is shown, and otherwise
 * it must stay valid, because the timer reads through it.
 */
#include "console/devicewnd/XTagFODDlg.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <list>

#include "common/sys/MessageBox.h"
#include "common/text/StringFormat.h"
#include "common/text/qt/QtText.h"
#include "common/wire/QVValueWrite.h"
#include "console/devicewnd/DeviceWndHost.h"
#include "console/devicewnd/DeviceWndOpRecord.h"
#include "console/devicewnd/SensorText.h"
#include "console/model/VQAppState.h"
#include "console/model/XBox.h"
#include "console/model/XDb.h"
#include "console/platform/RMClientWnd.h"

namespace qvconsole {

using qvtext::GbkToQString;

namespace {
// Title under which both the sent command and the device's answer are recorded.
const char* const kOpTitle = "下置操作";

QLabel* Label(const char* gbk)
{
    return new QLabel(GbkToQString(gbk));
}
} // namespace

CXTagFODDlg::CXTagFODDlg(CXBox& box, CXSensor* point, QWidget* parent)
    : QDialog(parent), m_box(box), m_pSensor(point), m_pType(new QComboBox(this)),
      m_pValue(new QLineEdit(this)), m_pCurValue(new QLineEdit(this)),
      m_pCurTime(new QLineEdit(this)), m_pCurQuality(new QLineEdit(this)),
      m_pResult(new QLineEdit(this))
{
    setModal(false);
    m_pCurValue->setReadOnly(true);
    m_pCurTime->setReadOnly(true);
    m_pCurQuality->setReadOnly(true);
    m_pResult->setReadOnly(true);

    auto* write = new QGroupBox(GbkToQString("数据下置"), this);
    auto* writeRow = new QHBoxLayout(write);
    auto* send = new QPushButton(GbkToQString("发送"), write);
    writeRow->addWidget(Label("数据:"));
    writeRow->addWidget(m_pValue, 1);
    writeRow->addWidget(send);

    auto* sw = new QGroupBox(GbkToQString("开关操作"), this);
    auto* swRow = new QHBoxLayout(sw);
    auto* set1 = new QPushButton(GbkToQString("置 1"), sw);
    auto* set0 = new QPushButton(GbkToQString("置 0"), sw);
    swRow->addWidget(set1);
    swRow->addWidget(set0);

    auto* state = new QGroupBox(GbkToQString("当前状态"), this);
    auto* stateForm = new QFormLayout(state);
    stateForm->addRow(Label("数据:"), m_pCurValue);
    stateForm->addRow(Label("时间:"), m_pCurTime);
    stateForm->addRow(Label("质量:"), m_pCurQuality);

    auto* typeRow = new QHBoxLayout;
    typeRow->addWidget(Label("类型:"));
    typeRow->addWidget(m_pType, 1);
    // The order of the items matters: OnSend sends index + 1 as the value type and OnInitDialog
    // maps a value's kind back with kind - 1. A new type can only go at the end, and the range
    // test there must grow with it.
    for (const char* t : {"INT", "FLOAT", "STRING"})
        m_pType->addItem(QString::fromLatin1(t));

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(typeRow);
    layout->addWidget(write);
    layout->addWidget(sw);
    layout->addWidget(state);
    layout->addWidget(m_pResult);

    connect(send, &QPushButton::clicked, this, [this] { OnSend(); });
    connect(set1, &QPushButton::clicked, this, [this] { OnSet1(); });
    connect(set0, &QPushButton::clicked, this, [this] { OnSet0(); });
    RefreshDisplay();
}

CXTagFODDlg::~CXTagFODDlg() = default;

// The point is set before show() because the first show runs OnInitDialog, which picks the type
// from the point's value. The direct refresh at the end fills the fields without waiting a second
// for the first tick.
void CXTagFODDlg::ShowFor(CXSensor* point)
{
    m_pSensor = point;
    show();
    raise();
    SetTimer(kRefreshTimer, kRefreshMs);
    RefreshDisplay();
}

// Runs on the first show only, so for later points the type box stays as it was left. Kinds 1 to 3
// select items 0 to 2, so kind 2 selects FLOAT; any other kind, or no point, falls back to INT.
void CXTagFODDlg::OnInitDialog()
{
    int index = 0;
    if (m_pSensor) {
        const int kind = m_pSensor->m_value.GetKind();
        if (kind >= 1 && kind <= 3)
            index = kind - 1;
    }
    m_pType->setCurrentIndex(index);
    if (parentWidget()) {
        const QRect outer = parentWidget()->window()->geometry();
        // Subtracting the dialog's own centre turns the parent's centre into a top-left corner.
        // With the parent centred at (500, 400) and a 300 by 200 dialog, whose centre is (149,
        // 99), the corner lands at (351, 301).
        move(outer.center() - rect().center());
    }
}

// Qt sends a show event each time the hidden dialog reappears, hence the flag. The set-up precedes
// the base handler, which would otherwise choose a position itself.
void CXTagFODDlg::showEvent(QShowEvent* event)
{
    if (!m_bInitDone) {
        m_bInitDone = true;
        OnInitDialog();
    }
    QDialog::showEvent(event);
}

// The event is refused so that Qt does not go on to close the window; OnClose does the hiding.
void CXTagFODDlg::closeEvent(QCloseEvent* event)
{
    event->ignore();
    OnClose();
}

// Escape reaches a QDialog here and not through closeEvent, so without this override the timer
// would keep running and the point would stay set.
void CXTagFODDlg::reject()
{
    OnClose();
}

// The point is dropped before the refresh so that RefreshDisplay takes its null branch and clears
// the old title, value and time. Answers that arrive afterwards are ignored, since no point is
// set.
void CXTagFODDlg::OnClose()
{
    KillTimer(kRefreshTimer);
    hide();
    m_pSensor = nullptr;
    RefreshDisplay();
}

void CXTagFODDlg::RefreshDisplay()
{
    if (!m_pSensor) {
        setWindowTitle(QStringLiteral("NULL"));
        m_pCurValue->clear();
        m_pCurTime->clear();
        return;
    }
    setWindowTitle(GbkToQString("Tag=" + m_pSensor->m_strName + " " + m_pSensor->m_strDesc));
    m_pCurValue->setText(GbkToQString(m_pSensor->m_value.Format()));
    m_pCurTime->setText(GbkToQString(TagTimeText(m_pSensor->m_value)));
}

// The value goes out as the text typed, with the type number beside it. With STRING chosen, index
// 2 gives type 3, and the record for point P1 and value abc reads "Sensor:P1 Value:abc (VT:3)".
void CXTagFODDlg::OnSend()
{
    const std::int32_t vt = m_pType->currentIndex() + 1;
    const std::string value = qvtext::QStringToGbk(m_pValue->text());
    if (!m_pSensor)
        return;
    Write(vt, value,
          "Sensor:" + m_pSensor->m_strName + " Value:" + value +
              qvtext::FormatStdString(" (VT:%d)", vt));
}

// Sends type 1 whatever the type box shows, and leaves the value field alone.
void CXTagFODDlg::OnSet1()
{
    if (m_pSensor)
        Write(1, "1", "Sensor:" + m_pSensor->m_strName + " Value:1 (VT:1)");
}

void CXTagFODDlg::OnSet0()
{
    if (m_pSensor)
        Write(1, "0", "Sensor:" + m_pSensor->m_strName + " Value:0 (VT:1)");
}

// Callers must have checked m_pSensor, which is dereferenced here without a test. The result field
// is cleared first so that an earlier outcome is not taken for this one; with no link at all it
// simply stays blank.
void CXTagFODDlg::Write(std::int32_t vt, const std::string& value, const std::string& record)
{
    m_pResult->clear();
    CRMClientWnd* link = DeviceWndLink();
    if (!link)
        return;
    if (!link->IsConnected()) {
        qvsys::QvMessageBox("网络中断!", "提示", qvsys::MB_OK, this);
        return;
    }
    // Tested after the connection, so a user without the right still sees the disconnected message
    // first when the link is down.
    if ((App().m_dwRightsEx & kRightValueWrite) == 0) {
        m_pResult->setText(GbkToQString("无IO操作权限,拒绝执行."));
        return;
    }
    qvwire::TQVValueWrite write;
    write.pointName.Assign(m_pSensor->m_strName);
    write.param2 = 0;
    write.param3 = 1;
    write.valueType = vt;
    write.value.Assign(value);
    std::list<qvwire::TQVValueWrite> writes;
    writes.push_back(std::move(write));
    // The call takes a list, though this dialog puts a single write in it.
    link->SendValueWrites(m_box.m_strSN, writes);
    WriteDeviceWndOpRecord(record, m_box.m_strSN, 1, kOpTitle);
    // Says only that the command was handed to the link; the device's answer replaces this text
    // when it arrives.
    m_pResult->setText(GbkToQString("指令已经成功发送..."));
}

void CXTagFODDlg::OnValueWriteResponse(qvsys::LPARAM handle)
{
    // The page posts the point's handle: an id, never a pointer.
    if (!m_pSensor || handle != m_pSensor->m_nHandle)
        return;
    auto& responses = m_pSensor->m_lstValues;
    // One message empties the whole queue, so a later message for the same point may find nothing
    // left. Each answer gets its own record, while the result field ends up showing the last one.
    while (!responses.empty()) {
        qvwire::TTagValue response = std::move(responses.front());
        responses.pop_front();
        std::string text;
        std::int32_t code = 0;
        // A response that carries no value write is still shown and recorded, with empty text and
        // code 0. For text "OK" and code 5 the field reads "设备响应:OK 响应码=5".
        if (const auto* write = response.ValueWrite()) {
            code = write->param4;
            if (write->text.HasText())
                text = std::string(write->text.Bytes());
        }
        m_pResult->setText(GbkToQString("设备响应:" + text + qvtext::FormatStdString(" 响应码=%d", code)));
        WriteDeviceWndOpRecord("设备响应. Sensor:" + m_pSensor->m_strName +
                                   qvtext::FormatStdString("  响应码:%d", code),
                               m_box.m_strSN, 1, kOpTitle);
    }
}

QLineEdit* CXTagFODDlg::Edit(int id) const
{
    switch (id) {
    case kIdValue: return m_pValue;
    case kIdCurValue: return m_pCurValue;
    case kIdCurTime: return m_pCurTime;
    case kIdCurQuality: return m_pCurQuality;
    case kIdResult: return m_pResult;
    default: return nullptr;
    }
}

// The type box is handled apart because Edit knows only line edits; an id unknown to both gives an
// empty string.
std::string CXTagFODDlg::ControlText(int id) const
{
    if (id == kIdType)
        return qvtext::QStringToGbk(m_pType->currentText());
    const QLineEdit* edit = Edit(id);
    return edit ? qvtext::QStringToGbk(edit->text()) : std::string();
}

void CXTagFODDlg::SetValueText(const std::string& text)
{
    m_pValue->setText(GbkToQString(text));
}

void CXTagFODDlg::SetTypeIndex(int index)
{
    m_pType->setCurrentIndex(index);
}

int CXTagFODDlg::TypeIndex() const
{
    return m_pType->currentIndex();
}

std::string CXTagFODDlg::TitleText() const
{
    return qvtext::QStringToGbk(windowTitle());
}

// Both the message code and the page number must match; lParam then carries the point's handle.
void CXTagFODDlg::OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam)
{
    if (code == WM_BOX_DATA && wParam == kPageValueWrite)
        OnValueWriteResponse(lParam);
}

void CXTagFODDlg::OnTimer(std::uint32_t timerId)
{
    if (timerId == kRefreshTimer)
        RefreshDisplay();
}

} // namespace qvconsole
