#include "porthub/channels/remote/PPClientSetDlg.h"

#include "common/sys/MessageBox.h"
#include "common/text/TextCase.h"
#include "common/text/qt/QtText.h"
#include "porthub/core/model/ModulePPClient.h"
#include "porthub/core/shell/ModalRunner.h"
#include "porthub/core/shell/XBoxSelectDlg.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace qvporthub {

CPPClientSetDlg::CPPClientSetDlg(bool readOnly, CModulePPClient& module, QWidget* parent)
    : QDialog(parent), m_bReadOnly(readOnly), m_module(module)
{
    setWindowTitle(qvtext::GbkToQString("网关参数"));
    auto* grid = new QGridLayout(this);
    auto edit = [&](int id, int row, int col) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::number(id));
        e->setReadOnly(readOnly);
        grid->addWidget(e, row, col);
        m_edits[id] = e;
    };
    grid->addWidget(new QLabel(qvtext::GbkToQString("远程网关:"), this), 0, 0);
    edit(kIdSn, 0, 1);
    auto* choose = new QPushButton(qvtext::GbkToQString("选择"), this);
    choose->setObjectName(QString::number(kIdChoose));
    choose->setAutoDefault(false);
    choose->setEnabled(!readOnly);
    connect(choose, &QPushButton::clicked, this, [this] { OnChoose(); });
    grid->addWidget(choose, 0, 2);
    grid->addWidget(new QLabel(qvtext::GbkToQString("网关信息:"), this), 1, 0);
    edit(kIdName, 1, 1);
    edit(kIdDesc, 2, 1);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(qvtext::GbkToQString("确定"), QDialogButtonBox::AcceptRole);
    buttons->addButton(qvtext::GbkToQString("取消"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &CPPClientSetDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    grid->addWidget(buttons, 3, 0, 1, 3);
    Edit(kIdSn)->setText(qvtext::GbkToQString(module.m_strBoxSn));
    Edit(kIdName)->setText(qvtext::GbkToQString(module.m_strBoxName));
    Edit(kIdDesc)->setText(qvtext::GbkToQString(module.m_strBoxDesc));
}

QLineEdit* CPPClientSetDlg::Edit(int id) const
{
    auto it = m_edits.find(id);
    return it == m_edits.end() ? nullptr : it->second;
}

void CPPClientSetDlg::OnChoose()
{
    if (m_bReadOnly)
        return;
    CXBoxSelectDlg chooser(this);
    if (RunModal(chooser) != QDialog::Accepted)
        return;
    Edit(kIdSn)->setText(qvtext::GbkToQString(chooser.m_strSN));
    Edit(kIdName)->setText(qvtext::GbkToQString(chooser.m_strName));
    Edit(kIdDesc)->setText(qvtext::GbkToQString(chooser.m_strDesc));
}

void CPPClientSetDlg::accept()
{
    const std::string sn = qvtext::TrimStdString(qvtext::QStringToGbk(Edit(kIdSn)->text()));
    if (sn.empty()) {
        qvsys::QvMessageBox("请选择设备!", "提示", qvsys::MB_OK, this);
        return;
    }
    // A running channel keeps its gateway: the dialog only shows it then.
    if (!m_bReadOnly) {
        m_module.m_strBoxSn = sn;
        m_module.m_strBoxName = qvtext::QStringToGbk(Edit(kIdName)->text());
        m_module.m_strBoxDesc = qvtext::QStringToGbk(Edit(kIdDesc)->text());
    }
    QDialog::accept();
}

} // namespace qvporthub
