/*
 * Builds the shared part of a dialog that sends one tag's data to a gateway, and supplies the
 * checks and lookups its subclasses use. ShowForTag fills the tag fields and stores the gateway; a
 * click on the send button then runs the subclass's OnSend, and ShowDeviceResponse later writes
 * the answer into the status field. Controls are found by object name, the decimal text of their
 * id, so a control a subclass adds is reachable once it is named that way. Texts are GBK outside
 * the widgets and converted at their edge.
 */
#include "console/devicewnd/UDbTagWnd.h"

#include "common/sys/Clock.h"
#include "common/sys/MessageBox.h"
#include "common/text/TextCase.h"
#include "common/text/TimeText.h"
#include "common/text/qt/QtText.h"
#include "console/devicewnd/BoxForm.h"
#include "console/model/UDb.h"
#include "console/model/XBox.h"
#include "console/platform/RMClientWnd.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

namespace qvconsole {

namespace {

QLineEdit* NamedEdit(int id, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::number(id));
    return edit;
}

} // namespace

CUDbTagWnd::CUDbTagWnd(const char* caption, QWidget* parent)
    : QDialog(parent), m_pForm(new QFormLayout(this)), m_pName(NamedEdit(kIdName, this)),
      m_pDesc(NamedEdit(kIdDesc, this)), m_pStatus(NamedEdit(kIdStatus, this))
{
    setWindowTitle(qvtext::GbkToQString(caption));
    m_pStatus->setReadOnly(true);
    m_pForm->addRow(qvtext::GbkToQString("变量名称:"), m_pName);
    m_pForm->addRow(qvtext::GbkToQString("变量描述:"), m_pDesc);
}

// The status field exists from construction but joins the form here, so rows a subclass adds
// before this call stand above the button and the status.
void CUDbTagWnd::AddSendRow()
{
    auto* send = new QPushButton(qvtext::GbkToQString("发送"), this);
    send->setObjectName(QString::number(kIdSend));
    connect(send, &QPushButton::clicked, this, [this] { OnSend(); });
    m_pForm->addRow(send);
    m_pForm->addRow(m_pStatus);
}

void CUDbTagWnd::closeEvent(QCloseEvent* event)
{
    // The window lives as long as its page; closing only hides it.
    event->ignore();
    hide();
}

void CUDbTagWnd::ShowForTag(const std::string& path, const std::string& desc, CXBox* box)
{
    SetControlText(kIdName, path);
    SetControlText(kIdDesc, desc);
    m_pBox = box;
    show();
    raise();
}

// The name field is read when the answer arrives, so an answer for a tag no longer shown is
// dropped. Text "OK" with code 0 gives the time followed by " 网关响应:OK Err:0".
void CUDbTagWnd::ShowDeviceResponse(const std::string& path, std::int32_t code, const std::string& text)
{
    if (qvtext::CompareNoCase(path.c_str(), ControlText(kIdName).c_str()) != 0)
        return;
    SetControlText(kIdStatus, NowText() + " 网关响应:" + text + " Err:" + std::to_string(code));
}

CRMClientWnd* CUDbTagWnd::CheckLink()
{
    CRMClientWnd* link = CBoxForm::Link();
    // A missing link and a disconnected one get different messages, and the null test must come
    // first because the second test calls through the pointer.
    if (!link) {
        SetControlText(kIdStatus, {});
        qvsys::QvMessageBox("网络异常", "提示", qvsys::MB_OK, this);
        return nullptr;
    }
    if (!link->IsConnected()) {
        SetControlText(kIdStatus, {});
        qvsys::QvMessageBox("网络中断", "提示", qvsys::MB_OK, this);
        return nullptr;
    }
    return link;
}

std::string CUDbTagWnd::CheckedTag()
{
    std::string tag = qvtext::TrimStdString(ControlText(kIdName));
    if (tag.empty())
        qvsys::QvMessageBox("请选择变量", "提示", qvsys::MB_OK, this);
    return tag;
}

std::string CUDbTagWnd::NowText()
{
    return qvtext::TimeToText(static_cast<std::int32_t>(qvsys::Time64()));
}

// Both the gateway and its database may be null, and either case yields 0.
std::uint32_t CUDbTagWnd::DbVersion() const
{
    return m_pBox && m_pBox->m_pUDb ? m_pBox->m_pUDb->m_dwVersion : 0;
}

// An id with no control, or with one that is neither a line edit nor a combo box, is ignored
// without a message.
void CUDbTagWnd::SetControlText(int id, const std::string& text)
{
    QWidget* w = findChild<QWidget*>(QString::number(id));
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        edit->setText(qvtext::GbkToQString(text));
    else if (auto* combo = qobject_cast<QComboBox*>(w))
        combo->setCurrentText(qvtext::GbkToQString(text));
}

std::string CUDbTagWnd::ControlText(int id) const
{
    QWidget* w = findChild<QWidget*>(QString::number(id));
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return qvtext::QStringToGbk(edit->text());
    if (auto* combo = qobject_cast<QComboBox*>(w))
        return qvtext::QStringToGbk(combo->currentText());
    return {};
}

// A click toggles the box, so it is made only when the state differs; a disabled box ignores it
// and keeps its state.
void CUDbTagWnd::SetChecked(int id, bool checked)
{
    // A click, so the window's reaction to the box runs as for the user.
    if (auto* box = findChild<QCheckBox*>(QString::number(id)); box && box->isChecked() != checked)
        box->click();
}

bool CUDbTagWnd::IsChecked(int id) const
{
    auto* box = findChild<QCheckBox*>(QString::number(id));
    return box && box->isChecked();
}

bool CUDbTagWnd::IsControlEnabled(int id) const
{
    QWidget* w = findChild<QWidget*>(QString::number(id));
    return w && w->isEnabled();
}

} // namespace qvconsole
