/*
 * Edits the record of one device through references held for the dialog's lifetime, so the list
 * and the device must outlive it. The constructor copies the record into the fields, and OnOk
 * writes them back once all checks have passed. Cancel leaves the record untouched. Marking the
 * list as changed and redrawing the row are left to the caller.
 */
#include "fieldgate/shell/SearchDeviceDlg.h"

#include "fieldgate/bridge/SearchDeviceList.h"

#include "common/sys/MessageBox.h"
#include "common/text/StringFormat.h"
#include "common/text/TextCase.h"
#include "common/text/qt/QtText.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <arpa/inet.h>

namespace qvfieldgate {

namespace {
QString DeviceQ(const std::string& gbk) { return qvtext::GbkToQString(gbk); }
std::string DeviceG(const QLineEdit* e) { return qvtext::QStringToGbk(e->text()); }
} // namespace

CSearchDeviceDlg::CSearchDeviceDlg(CSearchDeviceList& list, CSearchDevice& device, QWidget* parent)
    : QDialog(parent), m_list(list), m_device(device)
{
    setWindowTitle(DeviceQ("设备属性"));
    ip = new QLineEdit(DeviceQ(device.ip), this);
    autoActive = new QCheckBox(DeviceQ("自动激活(桥接程序运行状态下设备自动激活)"), this);
    autoActive->setChecked(device.autoActive != 0);
    name = new QLineEdit(DeviceQ(device.name), this);
    desc = new QLineEdit(DeviceQ(device.desc), this);
    bcode = new QLineEdit(DeviceQ(device.bcode), this);
    auto* form = new QFormLayout;
    form->addRow(DeviceQ("设备IP地址:"), ip);
    form->addRow(QString(), autoActive);
    form->addRow(DeviceQ("名    称:"), name);
    form->addRow(DeviceQ("描    述:"), desc);
    form->addRow(QString(), new QLabel(DeviceQ("提示:描述信息请尽可能的填写详细位置,以方便维护人员快速的识别设备."), this));
    form->addRow(DeviceQ("绑定码:"), bcode);
    form->addRow(QString(), new QLabel(DeviceQ("提示:如果此处不填写,将采用上一个界面填写的绑定码."), this));
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    ok->setDefault(true);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(ok);
    layout->addWidget(cancel);
    connect(ok, &QPushButton::clicked, this, [this] { OnOk(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Checks run in the order address, name, description, duplicate, and the first failure shows its
// message and returns. Nothing is stored before the last check, so a refused OK leaves the device
// as it was.
void CSearchDeviceDlg::OnOk()
{
    in_addr addr{};
    const std::string raw = qvtext::TrimStdString(DeviceG(ip));
    std::string address = "0.0.0.0";
    if (::inet_pton(AF_INET, raw.c_str(), &addr) == 1) {
        const std::uint32_t h = ntohl(addr.s_addr);
        address = qvtext::FormatStdString("%u.%u.%u.%u", h >> 24, (h >> 16) & 0xFF, (h >> 8) & 0xFF, h & 0xFF);
    }
    if (address == "0.0.0.0" || address == "255.255.255.255") {
        qvsys::QvMessageBox("IP地址不合法!", "提示", qvsys::MB_OK, this);
        return;
    }
    const std::string n = qvtext::TrimStdString(DeviceG(name));
    if (n.empty()) {
        qvsys::QvMessageBox("设备名称不能为空!", "提示", qvsys::MB_OK, this);
        return;
    }
    const std::string d = qvtext::TrimStdString(DeviceG(desc));
    if (d.empty()) {
        qvsys::QvMessageBox("设备描述不能为空!", "提示", qvsys::MB_OK, this);
        return;
    }
    // The second argument leaves the edited device out of the comparison, so confirming an
    // unchanged address is no duplicate.
    if (m_list.Find(address, &m_device)) {
        qvsys::QvMessageBox("地址重复", "提示", qvsys::MB_OK, this);
        return;
    }
    m_device.ip = address;
    m_device.autoActive = autoActive->isChecked() ? 1 : 0;
    // Name and description are stored as typed, since trimming above served the empty test; the
    // binding code is stored trimmed and may be empty.
    m_device.name = DeviceG(name);
    m_device.desc = DeviceG(desc);
    m_device.bcode = qvtext::TrimStdString(DeviceG(bcode));
    accept();
}

} // namespace qvfieldgate
