#include "console/devicewnd/DlgIPSet.h"

#include "common/text/StringFormat.h"
#include "common/text/qt/QtText.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

#include <algorithm>

namespace qvconsole {

// The dialog keeps a reference to nic, not a copy, so the interface must outlive it. Cancelling
// leaves nic as it was, since only OnOK writes to it.
CDlgIPSet::CDlgIPSet(TNetInterface& nic, QWidget* parent) : QDialog(parent), m_nic(nic)
{
    setWindowTitle(qvtext::GbkToQString("网关网络设置"));
    auto* form = new QFormLayout(this);
    auto* name = new QLineEdit(qvtext::GbkToQString(nic.name), this);
    name->setReadOnly(true);
    form->addRow(qvtext::GbkToQString("名称:"), name);
    auto* device = new QLineEdit(qvtext::GbkToQString(nic.device), this);
    device->setReadOnly(true);
    form->addRow(qvtext::GbkToQString("物理接口:"), device);
    form->addRow(QString(), new QLabel(qvtext::GbkToQString("网口1:br-lan  网口2:eth1"), this));
    m_pProt = new QComboBox(this);
    m_pProt->addItem(qvtext::GbkToQString("静态地址"));
    m_pProt->addItem(qvtext::GbkToQString("DHCP动态获取"));
    form->addRow(qvtext::GbkToQString("协议:"), m_pProt);

    // Loose on purpose of typing: partial input such as "192.1" or "10..3" must pass while the
    // user edits. It also lets 999 through, which ControlAddress brings down to 255.
    const QRegularExpression dotted(QStringLiteral("^[0-9]{0,3}(\\.[0-9]{0,3}){0,3}$"));
    // The order must match the ids from kIdIp upwards, which Address turns into an index, and the
    // targets array in OnOK.
    const std::pair<const char*, const std::string*> rows[] = {
        {"地址:", &nic.ip}, {"子网掩码:", &nic.mask}, {"默认网关:", &nic.gw},
        {"DNS1:", &nic.dns1}, {"DNS2:", &nic.dns2}};
    for (std::size_t i = 0; i < m_addresses.size(); ++i) {
        auto* edit = new QLineEdit(this);
        edit->setValidator(new QRegularExpressionValidator(dotted, edit));
        edit->setText(qvtext::GbkToQString(AddressText(ParseAddress(*rows[i].second))));
        // AddressText gives an empty string for address zero, so an unset address gets its visible
        // form here.
        if (edit->text().isEmpty())
            edit->setText(QStringLiteral("0.0.0.0"));
        m_addresses[i] = edit;
        form->addRow(qvtext::GbkToQString(rows[i].first), edit);
    }
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(qvtext::GbkToQString("确定"), QDialogButtonBox::AcceptRole);
    buttons->addButton(qvtext::GbkToQString("取消"), QDialogButtonBox::RejectRole);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    m_pProt->setCurrentIndex(nic.prot == "dhcp" ? kProtDhcp : kProtStatic);
    connect(m_pProt, &QComboBox::currentIndexChanged, this, [this](int) { UpdateEnabled(); });
    // Called directly because "static" is already the current item after filling the list: setting
    // index 0 again emits no change signal.
    UpdateEnabled();
}

std::uint32_t CDlgIPSet::ParseAddress(const std::string& text)
{
    if (text.empty())
        return 0;
    std::uint32_t address = 0;
    int fields = 0;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t dot = text.find('.', pos);
        const std::string field = text.substr(pos, dot == std::string::npos ? std::string::npos : dot - pos);
        // The three-digit limit and the digit test come before stoul, which would otherwise throw
        // on an empty or non-numeric field.
        if (field.empty() || field.size() > 3 || field.find_first_not_of("0123456789") != std::string::npos)
            return 0xFFFFFFFFu;
        const unsigned value = static_cast<unsigned>(std::stoul(field));
        if (value > 255 || ++fields > 4)
            return 0xFFFFFFFFu;
        // Each field pushes the earlier ones up by eight bits, so the first ends in the top byte.
        address = (address << 8) | value;
        if (dot == std::string::npos)
            break;
        pos = dot + 1;
    }
    return fields == 4 ? address : 0xFFFFFFFFu;
}

std::string CDlgIPSet::AddressText(std::uint32_t address)
{
    if (address == 0)
        return {};
    return qvtext::FormatStdString("%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
                                   address & 0xFF);
}

namespace {

// What the address control holds for a typed text: its four fields, a blank field 0 and a
// field above 255 at 255, as the control itself allows no more.
std::uint32_t ControlAddress(const std::string& text)
{
    std::uint32_t address = 0;
    std::size_t pos = 0;
    for (int i = 0; i < 4; ++i) {
        unsigned value = 0;
        // Once the text has run out, pos is npos and the remaining fields stay 0: "10.1" becomes
        // 10.1.0.0. A trailing dot leaves pos equal to the size, which also reads as a blank
        // field.
        if (pos != std::string::npos && pos <= text.size()) {
            const std::size_t dot = text.find('.', pos);
            for (std::size_t k = pos; k < (dot == std::string::npos ? text.size() : dot); ++k)
                if (text[k] >= '0' && text[k] <= '9')
                    value = std::min(255u, value * 10 + static_cast<unsigned>(text[k] - '0'));
            pos = dot == std::string::npos ? std::string::npos : dot + 1;
        }
        address = (address << 8) | value;
    }
    return address;
}

} // namespace

QLineEdit* CDlgIPSet::Address(int id) const
{
    // Maps a control id to its array slot, for example 1604 - 1602 = 2 for the gateway. An id
    // outside 1602 to 1606 gives null, which the callers below check.
    const int index = id - kIdIp;
    if (index < 0 || index >= static_cast<int>(m_addresses.size()))
        return nullptr;
    return m_addresses[static_cast<std::size_t>(index)];
}

void CDlgIPSet::SetProtocol(int index)
{
    m_pProt->setCurrentIndex(index);
}

int CDlgIPSet::Protocol() const
{
    return m_pProt->currentIndex();
}

void CDlgIPSet::SetAddressText(int id, const std::string& text)
{
    if (QLineEdit* edit = Address(id))
        edit->setText(qvtext::GbkToQString(text));
}

std::string CDlgIPSet::AddressControlText(int id) const
{
    const QLineEdit* edit = Address(id);
    return edit ? qvtext::QStringToGbk(edit->text()) : std::string();
}

bool CDlgIPSet::IsAddressEnabled(int id) const
{
    const QLineEdit* edit = Address(id);
    return edit && edit->isEnabled();
}

void CDlgIPSet::UpdateEnabled()
{
    const bool manual = m_pProt->currentIndex() == kProtStatic;
    for (QLineEdit* edit : m_addresses)
        edit->setEnabled(manual);
}

void CDlgIPSet::OnOK()
{
    // The addresses are stored under DHCP too, so the disabled edits keep their values in the
    // interface.
    m_nic.prot = m_pProt->currentIndex() == kProtDhcp ? "dhcp" : "static";
    std::string* targets[] = {&m_nic.ip, &m_nic.mask, &m_nic.gw, &m_nic.dns1, &m_nic.dns2};
    for (std::size_t i = 0; i < m_addresses.size(); ++i)
        *targets[i] = AddressText(ControlAddress(qvtext::QStringToGbk(m_addresses[i]->text())));
    accept();
}

} // namespace qvconsole
