/*
 * Keeps a logon dialog's controls by id, converts their text between GBK and QString, and holds
 * the logon button disabled while an answer is awaited. A derived dialog adds its controls, names
 * the logon button and calls StartLogonWait once a logon is sent; timer ticks then count down and
 * enable the button at zero. The constructor only prepares the timer, so it must be started
 * separately for the wait to end by itself.
 */
#include "common/ui/LogonDialog.h"

#include "common/sys/MessageBox.h"
#include "common/text/TextCase.h"
#include "common/text/qt/QtText.h"
#include "common/ui/LogonFocus.h"

#include <QComboBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace qvui {

CLogonDialog::CLogonDialog(QWidget* parent) : QDialog(parent)
{
    setModal(true);
    FocusFirstFieldOnShow(*this);
    m_timer.setInterval(kTimerMs);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] { OnTimerTick(); });
}

CLogonDialog::~CLogonDialog()
{
    m_timer.stop();
}

void CLogonDialog::AddControl(int id, QWidget* widget)
{
    // The map does not own the widget. An id added twice finds the later one.
    m_controls[id] = widget;
}

QLineEdit* CLogonDialog::AddEdit(int id, bool number)
{
    auto* e = new QLineEdit(this);
    // The validator restricts typing only: the edit can still be left empty, and text set by code
    // is not checked.
    if (number)
        e->setValidator(new QIntValidator(0, 65535, e));
    AddControl(id, e);
    return e;
}

QPushButton* CLogonDialog::AddButton(int id, const char* gbkCaption)
{
    auto* b = new QPushButton(qvtext::GbkToQString(gbkCaption), this);
    b->setAutoDefault(false);
    AddControl(id, b);
    return b;
}

void CLogonDialog::SetLogonButton(QPushButton* button)
{
    m_pLogon = button;
    if (button)
        button->setDefault(true);
}

QLabel* CLogonDialog::Label(const char* gbk)
{
    return new QLabel(qvtext::GbkToQString(gbk), this);
}

QWidget* CLogonDialog::Control(int id) const
{
    const auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

std::string CLogonDialog::ControlText(int id) const
{
    // An unknown id gives null, which fails every cast below and ends in the empty string.
    QWidget* w = Control(id);
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return qvtext::QStringToGbk(e->text());
    if (auto* c = qobject_cast<QComboBox*>(w))
        return qvtext::QStringToGbk(c->currentText());
    if (auto* t = qobject_cast<QPlainTextEdit*>(w))
        return qvtext::QStringToGbk(t->toPlainText());
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return qvtext::QStringToGbk(b->text());
    return std::string();
}

void CLogonDialog::SetControlText(int id, const std::string& gbk)
{
    QWidget* w = Control(id);
    if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setText(qvtext::GbkToQString(gbk));
    else if (auto* t = qobject_cast<QPlainTextEdit*>(w))
        t->setPlainText(qvtext::GbkToQString(gbk));
}

std::string CLogonDialog::Trimmed(int id) const
{
    return qvtext::TrimStdString(ControlText(id));
}

bool CLogonDialog::Require(const std::string& value, const char* message, std::uint32_t flags)
{
    if (!value.empty())
        return true;
    qvsys::QvMessageBox(message, "错误参数", flags, this);
    return false;
}

void CLogonDialog::StartLogonWait()
{
    // A new logon during a wait restarts the full count.
    m_nCountdown = kLogonWaitTicks;
    if (m_pLogon)
        m_pLogon->setEnabled(false);
}

void CLogonDialog::OnTimerTick()
{
    if (m_nCountdown > 0)
        --m_nCountdown;
    // Holds on every tick at zero, not just the one that reaches it: while the timer runs, a
    // button disabled without StartLogonWait comes back at the next tick.
    if (m_nCountdown <= 0 && m_pLogon)
        m_pLogon->setEnabled(true);
}

} // namespace qvui
