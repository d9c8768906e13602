/*
 * Edits the stored settings of one TCP channel in a Qt form built in code. The constructor
 * registers each widget in m_controls under a numeric id and fills it from the module; later reads
 * and writes find the widget again by that id. The module changes in accept alone, once the device
 * number has passed its check, so cancelling leaves it as it was. Text is GBK in the module and
 * QString in the widgets, and is converted on each crossing.
 */
#include "porthub/channels/net/TCPPnPSetDlg.h"

#include "common/sys/MessageBox.h"
#include "common/text/TextCase.h"
#include "common/text/qt/QtText.h"
#include "porthub/core/model/ModuleTCPClient.h"
#include "porthub/core/shell/ModalRunner.h"
#include "porthub/core/shell/XBoxSelectDlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdlib>

namespace qvporthub {

namespace {

QString Q(const std::string& gbk) { return qvtext::GbkToQString(gbk); }

} // namespace

CTCPPnPSetDlg::CTCPPnPSetDlg(int /*readOnly*/, CModuleTCPPnP* module, QWidget* parent)
    : QDialog(parent), m_pModule(module)
{
    setWindowTitle(Q(kTitle));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    // Registration has to come before any SetText or Text on the same id, because both look the
    // widget up in m_controls. A null label gives the widget a row across both columns.
    auto add = [&](int id, QWidget* widget, const char* label) {
        widget->setObjectName(QString::number(id));
        m_controls[id] = widget;
        if (label)
            form->addRow(Q(label), widget);
        else
            form->addRow(widget);
    };
    add(kIdSn, new QLineEdit(this), "映射远程设备:");
    auto* choose = new QPushButton(Q("选择"), this);
    connect(choose, &QPushButton::clicked, this, [this] { OnChoose(); });
    add(kIdChoose, choose, nullptr);
    add(kIdName, new QLineEdit(this), "远程设备信息:");
    add(kIdDesc, new QLineEdit(this), nullptr);
    add(kIdListenPort, new QLineEdit(this), "本地监听端口:");
    add(kIdBindAddr, new QLineEdit(this), "绑定本地IP地址:");
    add(kIdTarAddr, new QLineEdit(this), "目标IP地址:");
    add(kIdTarPort, new QLineEdit(this), "目标IP端口:");
    add(kIdGwBindAddr, new QLineEdit(this), "设备本地绑定IP地址:");
    add(kIdTimeout, new QLineEdit(this), "链路超时:(秒)");
    add(kIdHotlink, new QCheckBox(Q("虚拟链路异常自动重建"), this), nullptr);
    add(kIdCloseSame, new QCheckBox(Q("关闭数据通道的相同连接"), this), nullptr);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // accept is virtual, so the OK button reaches the override below, which can refuse and keep
    // the dialog open.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    const CModuleTCPPnP& m = *m_pModule;
    SetText(kIdSn, m.m_strBoxSn);
    SetText(kIdName, m.m_strBoxName);
    SetText(kIdDesc, m.m_strBoxDesc);
    SetText(kIdListenPort, std::to_string(m.m_nListenPort));
    SetText(kIdBindAddr, m.m_strBindAddr);
    SetText(kIdTarAddr, m.m_params.m_strTcpTarAddr);
    SetText(kIdTarPort, std::to_string(m.m_params.m_nTcpTarPort));
    SetText(kIdGwBindAddr, m.m_params.m_strTcpBindAddr);
    SetText(kIdTimeout, std::to_string(m.m_nTimeout));
    static_cast<QCheckBox*>(Control(kIdHotlink))->setChecked(m.m_bHotlink);
    // Only bit 0 belongs to this box: a conflict value of 3 shows it ticked, 2 shows it clear.
    static_cast<QCheckBox*>(Control(kIdCloseSame))->setChecked((m.m_nConflict & 1) != 0);
}

// Null for an id the constructor did not register. Text and SetText cast the result without a
// test, so they may be given line edit ids only.
QWidget* CTCPPnPSetDlg::Control(int id) const
{
    const auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

std::string CTCPPnPSetDlg::Text(int id) const
{
    return qvtext::QStringToGbk(static_cast<QLineEdit*>(Control(id))->text());
}

void CTCPPnPSetDlg::SetText(int id, const std::string& text)
{
    static_cast<QLineEdit*>(Control(id))->setText(Q(text));
}

// Fills the three device fields and nothing else; the module gets them on OK, read back from the
// fields, so later typing over them counts. Cancelling the chooser keeps the old texts.
void CTCPPnPSetDlg::OnChoose()
{
    CXBoxSelectDlg chooser(this);
    if (RunModal(chooser) != QDialog::Accepted)
        return;
    SetText(kIdSn, chooser.m_strSN);
    SetText(kIdName, chooser.m_strName);
    SetText(kIdDesc, chooser.m_strDesc);
}

void CTCPPnPSetDlg::accept()
{
    // Trimmed before the test, so a number made of blanks counts as missing.
    const std::string sn = qvtext::TrimStdString(Text(kIdSn));
    if (sn.empty()) {
        qvsys::QvMessageBox("请选择设备!", "提示", qvsys::MB_OK, this);
        return;
    }
    CModuleTCPPnP& m = *m_pModule;
    m.m_strBoxSn = sn;
    m.m_strBoxName = Text(kIdName);
    m.m_strBoxDesc = Text(kIdDesc);
    // atoi takes the leading digits: "8080x" gives 8080, while an empty field or plain letters
    // give 0.
    m.m_nListenPort = std::atoi(Text(kIdListenPort).c_str());
    m.m_strBindAddr = qvtext::TrimStdString(Text(kIdBindAddr));
    m.m_params.m_strTcpTarAddr = Text(kIdTarAddr);
    m.m_params.m_nTcpTarPort = std::atoi(Text(kIdTarPort).c_str());
    m.m_params.m_strTcpBindAddr = Text(kIdGwBindAddr);
    m.m_nTimeout = std::atoi(Text(kIdTimeout).c_str());
    m.m_bHotlink = static_cast<QCheckBox*>(Control(kIdHotlink))->isChecked();
    const bool closeSame = static_cast<QCheckBox*>(Control(kIdCloseSame))->isChecked();
    // Bit 1 is the run window's client-present mark and must survive: 3 with the box cleared
    // becomes 2, and 2 with it ticked becomes 3.
    m.m_nConflict = (m.m_nConflict & ~1) | (closeSame ? 1 : 0);
    QDialog::accept();
}

} // namespace qvporthub
