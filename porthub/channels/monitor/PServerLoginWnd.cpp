#include "porthub/channels/monitor/PServerLoginWnd.h"

#include "common/text/qt/QtText.h"
#include "common/ui/LogonFocus.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace qvporthub {

CPServerLoginWnd::CPServerLoginWnd(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(qvtext::GbkToQString("身份认证"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(qvtext::GbkToQString("输入认证码:"), this));
    m_pEdit = new QLineEdit(this);
    m_pEdit->setObjectName(QString::number(kIdCode));
    m_pEdit->setEchoMode(QLineEdit::Password);
    layout->addWidget(m_pEdit);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(qvtext::GbkToQString("确定"), QDialogButtonBox::AcceptRole);
    buttons->addButton(qvtext::GbkToQString("取消"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    qvui::FocusFirstFieldOnShow(*this);
}

void CPServerLoginWnd::accept()
{
    m_strText = qvtext::QStringToGbk(m_pEdit->text());
    QDialog::accept();
}

} // namespace qvporthub
