#pragma once
// CTCPPnPSetDlg: the settings of a TCP channel through the platform ("TCP映射参数"). Every
// field stays editable (the dialog has no read-only mode); OK with a gateway SN writes all
// of them into the channel.
#include <QDialog>

#include <map>

namespace qvporthub {

class CModuleTCPPnP;

class CTCPPnPSetDlg : public QDialog {
public:
    enum : int {
        kIdListenPort = 1045,
        kIdBindAddr = 1031,
        kIdTarAddr = 1047,
        kIdTarPort = 1050,
        kIdGwBindAddr = 1049,
        kIdTimeout = 1035,
        kIdName = 1037,
        kIdDesc = 1038,
        kIdSn = 1039,
        kIdChoose = 1040,
        kIdCloseSame = 1051,
        kIdHotlink = 1068,
    };
    static constexpr const char* kTitle = "TCP映射参数";

    // The read-only flag is taken and not used.
    CTCPPnPSetDlg(int readOnly, CModuleTCPPnP* module, QWidget* parent = nullptr);

    void OnChoose();
    void accept() override;
    QWidget* Control(int id) const;

private:
    std::string Text(int id) const;
    void SetText(int id, const std::string& text);

    CModuleTCPPnP* m_pModule;
    std::map<int, QWidget*> m_controls;
};

} // namespace qvporthub
