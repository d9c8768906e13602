#pragma once
// CDlgLogonVelsor: the kind-1 plug-in's question at start-up ("登录"): a gateway serial number
// and a channel kind, handed to GetParams.
#include <QDialog>

#include <cstdint>
#include <string>

class QComboBox;
class QLineEdit;

namespace qvporthub {

class CDlgLogonVelsor : public QDialog {
public:
    enum : int { kIdSn = 1061, kIdKind = 1017 };

    CDlgLogonVelsor();

    void accept() override;

    QComboBox* KindCombo() const { return m_pKind; }

    std::string m_strSn;          // GBK, trimmed
    std::int32_t m_nKind = 0;

private:
    QLineEdit* m_pSn = nullptr;
    QComboBox* m_pKind = nullptr;
};

// The channel kinds a customer may choose, in order: "串口" 0, "虚拟网卡(Orvane)" 7,
// "TCPClient" 1, "UDP" 2; the second is selected.
void FillCustomerKinds(QComboBox& combo);

} // namespace qvporthub
