#pragma once
// CDlgIPSet: "网关网络设置", edits one network interface in place. Tests drive it through
// its setters and OnOK without showing it.
#include "console/devicewnd/NetInterface.h"

#include <QDialog>

#include <array>
#include <cstdint>
#include <string>

class QComboBox;
class QLineEdit;

namespace qvconsole {

class CDlgIPSet : public QDialog {
public:
    enum : int { kIdName = 1042, kIdDevice = 1043, kIdProt = 1035 };
    enum : int { kIdIp = 1602, kIdMask = 1603, kIdGw = 1604, kIdDns1 = 1605, kIdDns2 = 1606 };
    // Items of the protocol drop-down.
    enum : int { kProtStatic = 0, kProtDhcp = 1 };

    CDlgIPSet(TNetInterface& nic, QWidget* parent = nullptr);

    // A dotted address as the address control holds it: empty 0.0.0.0, a text that is not
    // an address 255.255.255.255. Fields are big-endian in the result (a.b.c.d = 0xaabbccdd).
    static std::uint32_t ParseAddress(const std::string& text);
    // "%u.%u.%u.%u", or empty for 0.0.0.0.
    static std::string AddressText(std::uint32_t address);

    void SetProtocol(int index);
    int Protocol() const;
    // Address controls by id (GBK text).
    void SetAddressText(int id, const std::string& text);
    std::string AddressControlText(int id) const;
    bool IsAddressEnabled(int id) const;

    // Stores the dialog's values into the interface and closes with OK.
    void OnOK();

private:
    QLineEdit* Address(int id) const;
    void UpdateEnabled();

    TNetInterface& m_nic;
    QComboBox* m_pProt = nullptr;
    std::array<QLineEdit*, 5> m_addresses{};
};

} // namespace qvconsole
