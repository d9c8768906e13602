/*
 * Edits the settings of a serial channel, for the plain and the platform kind alike. Construction
 * builds the controls and then fills them from the module; the module stays untouched until accept
 * copies the fields back into it. Controls live in a map keyed by id and are looked up there
 * later, so Build must run before InitDialog. A read-only dialog shows the same values with the
 * settings locked, and ends as rejected on OK as well as on Cancel.
 */
#include "porthub/channels/serial/SerialSetDlg.h"

#include "common/sys/MessageBox.h"
#include "common/text/StringFormat.h"
#include "common/text/TextCase.h"
#include "common/text/qt/QtText.h"
#include "porthub/core/model/ModuleSerial.h"
#include "porthub/core/shell/ComboHelpers.h"
#include "porthub/core/shell/ModalRunner.h"
#include "porthub/core/shell/XBoxSelectDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdlib>

namespace qvporthub {

namespace {

// The module's strings are GBK bytes while the widgets hold QString, so text crosses through Q on
// the way in and through Gbk on the way out. Skipping either would garble Chinese names.
QString Q(const char* gbk) { return qvtext::GbkToQString(gbk); }

std::string Gbk(const QString& text) { return qvtext::QStringToGbk(text); }

} // namespace

// The number beside each label is what the channel stores, and it depends on the kind: 50 is the
// slow entry for the plain kind but the middle one for the platform kind. The lists are static, so
// the returned reference stays valid.
const std::vector<TCompInfo>& CSerialSetDlg::SpeedItems(std::int32_t kind)
{
    static const std::vector<TCompInfo> kSerial = {{"高速", 0}, {"中速", 10}, {"低速", 50}};
    static const std::vector<TCompInfo> kSerialPnP = {{"高速", 0}, {"中速", 50}, {"低速", 200}};
    return kind == kModuleSerialPnP ? kSerialPnP : kSerial;
}

CSerialSetDlg::CSerialSetDlg(int readOnly, CModuleSerial* module, QWidget* parent)
    : CSerialSetDlg(readOnly, module, parent, kModuleSerial)
{
}

CSerialSetPnPDlg::CSerialSetPnPDlg(int readOnly, CModuleSerial* module, QWidget* parent)
    : CSerialSetDlg(readOnly, module, parent, kModuleSerialPnP)
{
}

// The module is borrowed: InitDialog reads through the pointer at once and accept writes through
// it, so it must not be null and must outlive the dialog.
CSerialSetDlg::CSerialSetDlg(int readOnly, CModuleSerial* module, QWidget* parent, std::int32_t kind)
    : QDialog(parent), m_bReadOnly(readOnly), m_pModule(module), m_nKind(kind)
{
    setWindowTitle(Q(kTitle));
    Build();
    InitDialog();
}

// Gives null for an unregistered id. Callers use the result unchecked, so an id used elsewhere in
// the dialog must first be entered in m_controls by Build.
QWidget* CSerialSetDlg::Control(int id) const
{
    const auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

QComboBox* CSerialSetDlg::Combo(int id) const
{
    return qobject_cast<QComboBox*>(Control(id));
}

void CSerialSetDlg::Build()
{
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    int row = 0;
    // Puts a widget in column 1 of the current row, with an optional label in column 0, and moves
    // on to the next row. Afterwards, row - 1 is the row just filled.
    auto add = [&](int id, QWidget* widget, const char* label) {
        widget->setObjectName(QString::number(id));
        m_controls[id] = widget;
        if (label)
            grid->addWidget(new QLabel(Q(label), this), row, 0);
        grid->addWidget(widget, row, 1);
        ++row;
        return widget;
    };
    auto combo = [&](int id, const char* label) { add(id, new QComboBox(this), label); };

    auto* sn = new QLineEdit(this);
    add(kIdSn, sn, "映射远程设备:");
    // Registered by hand because add would give the button a row of its own. The device edit took
    // row 0 and left row at 1, so row - 1 puts the button beside it.
    auto* choose = new QPushButton(Q("选择"), this);
    choose->setObjectName(QString::number(kIdChoose));
    m_controls[kIdChoose] = choose;
    grid->addWidget(choose, row - 1, 2);
    connect(choose, &QPushButton::clicked, this, [this] { OnChoose(); });
    add(kIdName, new QLineEdit(this), "远程设备信息:");
    add(kIdDesc, new QLineEdit(this), nullptr);
    combo(kIdGatewayPort, "端口:");
    combo(kIdBaud, "波特率:");
    combo(kIdDataBits, "数据位:");
    combo(kIdParity, "校验位:");
    combo(kIdStopBits, "停止位:");
    combo(kIdLocalPort, "本地虚拟端口:");
    combo(kIdSpeed, "速度:");
    add(kIdTimeout, new QLineEdit(this), "链路超时:");
    grid->addWidget(new QLabel(Q("(秒)"), this), row - 1, 2);
    add(kIdHotlink, new QCheckBox(Q("虚拟链路异常自动重建"), this), nullptr);
    // Inert here: the dialog shares its template with the run window.
    add(kIdStart, new QPushButton(Q("启动"), this), nullptr);
    layout->addLayout(grid);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // accept is virtual, so OK lands in CSerialSetDlg::accept and its checks, not directly in the
    // base class.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void CSerialSetDlg::InitDialog()
{
    const CPortHubState& app = PortHubApp();
    const CModuleSerial& module = *m_pModule;
    const TModuleParams& p = module.m_params;

    QComboBox* local = Combo(kIdLocalPort);
    int selected = -1;
    for (int n = 3; n <= 25; ++n) {
        const std::string name = qvtext::FormatStdString("COM%d", n);
        local->addItem(Q(name.c_str()));
        // Case is ignored: a stored "com5" matches the third item and selects index 2. A name
        // outside COM3 to COM25 leaves -1, shown as no selection.
        if (selected < 0 && qvtext::CompareNoCase(name.c_str(), module.m_strLocalPort.c_str()) == 0)
            selected = local->count() - 1;
    }
    local->setCurrentIndex(selected);

    // The list has to be filled first, since the selection is looked up among the items' data.
    FillComboFromList(Combo(kIdSpeed), SpeedItems(m_nKind));
    SelectComboByData(Combo(kIdSpeed), p.m_nSpeed);

    static_cast<QLineEdit*>(Control(kIdSn))->setText(Q(module.m_strBoxSn.c_str()));
    static_cast<QLineEdit*>(Control(kIdName))->setText(Q(module.m_strBoxName.c_str()));
    static_cast<QLineEdit*>(Control(kIdDesc))->setText(Q(module.m_strBoxDesc.c_str()));

    QComboBox* gateway = Combo(kIdGatewayPort);
    for (int n = 1; n <= 17; ++n)
        gateway->addItem(Q(qvtext::FormatStdString("COM%d", n).c_str()));
    // Ports count from 1 and combo indexes from 0: port 3 selects index 2. A stored 0 or 18 is out
    // of range and selects nothing.
    gateway->setCurrentIndex(p.m_nPort >= 1 && p.m_nPort <= 17 ? p.m_nPort - 1 : -1);

    FillComboFromList(Combo(kIdBaud), app.m_baudRates);
    SelectComboByData(Combo(kIdBaud), p.m_nBaud);
    FillComboFromList(Combo(kIdDataBits), app.m_dataBits);
    SelectComboByData(Combo(kIdDataBits), p.m_nDataBits);
    FillComboFromList(Combo(kIdParity), app.m_parities);
    SelectComboByData(Combo(kIdParity), p.m_nParity);
    FillComboFromList(Combo(kIdStopBits), app.m_stopBits);
    SelectComboByData(Combo(kIdStopBits), p.m_nStopBits);

    // The stored timeout, so that an OK keeps what the channel had.
    static_cast<QLineEdit*>(Control(kIdTimeout))->setText(QString::number(module.m_nTimeout));
    static_cast<QCheckBox*>(Control(kIdHotlink))->setChecked(module.m_bHotlink);

    if (m_bReadOnly) {
        for (int id : {kIdChoose, kIdLocalPort, kIdGatewayPort, kIdBaud, kIdDataBits, kIdStopBits, kIdParity,
                       kIdSpeed, kIdTimeout, kIdHotlink, kIdStart})
            Control(id)->setEnabled(false);
    }
    // m_pAutoRun may be null, hence the test before its field is read. The lock covers just the
    // device choice of the plain kind; the other settings stay editable.
    const bool unattended = app.m_pAutoRun && app.m_pAutoRun->m_nPlatVer != 0;
    if (m_nKind == kModuleSerial && unattended)
        Control(kIdChoose)->setEnabled(false);
}

// Fills only the three text fields. The module keeps its old device until OK, so Cancel still
// discards the choice.
void CSerialSetDlg::OnChoose()
{
    CXBoxSelectDlg chooser(this);
    if (RunModal(chooser) != QDialog::Accepted)
        return;
    static_cast<QLineEdit*>(Control(kIdSn))->setText(Q(chooser.m_strSN.c_str()));
    static_cast<QLineEdit*>(Control(kIdName))->setText(Q(chooser.m_strName.c_str()));
    static_cast<QLineEdit*>(Control(kIdDesc))->setText(Q(chooser.m_strDesc.c_str()));
}

void CSerialSetDlg::accept()
{
    // A running channel's values stay as they are: the dialog only shows them.
    if (m_bReadOnly) {
        QDialog::reject();
        return;
    }
    const std::string sn = qvtext::TrimStdString(Gbk(static_cast<QLineEdit*>(Control(kIdSn))->text()));
    // Checked before the first write, so a missing device leaves the module unchanged. Returning
    // without the base accept keeps the dialog open.
    if (sn.empty()) {
        qvsys::QvMessageBox("请选择设备!", "提示", qvsys::MB_OK, this);
        return;
    }
    CModuleSerial& module = *m_pModule;
    TModuleParams& p = module.m_params;
    module.m_strBoxSn = sn;
    module.m_strBoxName = Gbk(static_cast<QLineEdit*>(Control(kIdName))->text());
    module.m_strBoxDesc = Gbk(static_cast<QLineEdit*>(Control(kIdDesc))->text());
    const std::string timeout = qvtext::TrimStdString(Gbk(static_cast<QLineEdit*>(Control(kIdTimeout))->text()));
    // Empty or non-numeric text is stored as 0, and no minimum is applied here; for the platform
    // kind, CSerialRunPnPWnd::Start raises anything under 30.
    module.m_nTimeout = std::atoi(timeout.c_str());
    module.m_bHotlink = static_cast<QCheckBox*>(Control(kIdHotlink))->isChecked();
    QComboBox* local = Combo(kIdLocalPort);
    module.m_strLocalPort = local->currentIndex() < 0 ? std::string() : Gbk(local->currentText());
    // The reverse of the mapping in InitDialog: index 2 becomes port 3, and no selection (-1)
    // becomes 0, which opens unselected next time.
    p.m_nPort = Combo(kIdGatewayPort)->currentIndex() + 1;
    p.m_nBaud = SelectedComboData(Combo(kIdBaud));
    p.m_nDataBits = SelectedComboData(Combo(kIdDataBits));
    p.m_nParity = SelectedComboData(Combo(kIdParity));
    p.m_nStopBits = SelectedComboData(Combo(kIdStopBits));
    p.m_nSpeed = SelectedComboData(Combo(kIdSpeed));
    // Comes last because it ends the modal run as accepted, and the run windows then refresh
    // themselves from the module.
    QDialog::accept();
}

} // namespace qvporthub
