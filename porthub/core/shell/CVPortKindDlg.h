#pragma once
// CCVPortKindDlg: asks which kind of channel the create-channel command makes ("设备端口类型").
// Offers kinds 0, 7, 1, 2, 3 and 4; opens on "虚拟网卡(Orvane)". After OK m_nKind is the
// chosen kind; after Cancel it stays 7 and the caller ends its command. Over a frame that is
// hidden (an unattended or launch-line start) it opens in the middle of the screen.
#include <QDialog>

#include <cstdint>

class QComboBox;
class QShowEvent;

namespace qvporthub {

class CCVPortKindDlg : public QDialog {
public:
    enum : int { kIdKind = 1017 };
    static constexpr const char* kTitle = "设备端口类型";

    // The int is not used.
    explicit CCVPortKindDlg(int reserved = 0, QWidget* parent = nullptr);

    void accept() override;

    QComboBox* KindCombo() const { return m_pKind; }

    std::int32_t m_nKind = 7;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QComboBox* m_pKind = nullptr;
};

} // namespace qvporthub
