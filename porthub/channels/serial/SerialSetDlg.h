#pragma once
// The settings of a serial channel ("虚拟串口映射参数"): CSerialSetDlg for kind 0 and
// CSerialSetPnPDlg for kind 5, one design with two speed lists. OK writes the shown values
// into the channel and ends with Accepted; a read-only dialog (the channel runs) shows them
// and writes nothing, so it always ends with Rejected.
#include "porthub/core/model/PortHubState.h"

#include <QDialog>

#include <cstdint>
#include <map>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace qvporthub {

class CModuleSerial;

class CSerialSetDlg : public QDialog {
public:
    enum : int {
        kIdLocalPort = 1000,
        kIdGatewayPort = 1008,
        kIdBaud = 1009,
        kIdDataBits = 1010,
        kIdStopBits = 1011,
        kIdParity = 1012,
        kIdSpeed = 1019,
        kIdTimeout = 1035,
        kIdName = 1037,
        kIdDesc = 1038,
        kIdSn = 1039,
        kIdChoose = 1040,
        kIdStart = 1041,
        kIdHotlink = 1068,
    };
    static constexpr const char* kTitle = "虚拟串口映射参数";

    CSerialSetDlg(int readOnly, CModuleSerial* module, QWidget* parent = nullptr);

    // The speed list 1019 of a serial kind (0 or 5), shared with the run windows.
    static const std::vector<TCompInfo>& SpeedItems(std::int32_t kind);

    // Button 1040: the gateway chooser; its choice fills 1039, 1037 and 1038.
    void OnChoose();
    void accept() override;

    QWidget* Control(int id) const;
    QComboBox* Combo(int id) const;

protected:
    CSerialSetDlg(int readOnly, CModuleSerial* module, QWidget* parent, std::int32_t kind);

private:
    void Build();
    void InitDialog();

    int m_bReadOnly = 0;
    CModuleSerial* m_pModule = nullptr;
    std::int32_t m_nKind = 0;
    std::map<int, QWidget*> m_controls;
};

class CSerialSetPnPDlg : public CSerialSetDlg {
public:
    CSerialSetPnPDlg(int readOnly, CModuleSerial* module, QWidget* parent = nullptr);
};

} // namespace qvporthub
