#pragma once
// CPPClientSetDlg: the remote-programming channel's settings ("网关参数"): which gateway it
// serves. While the channel runs it is read-only: it shows the values and stores nothing.
#include <QDialog>

#include <map>

class QLineEdit;

namespace qvporthub {

class CModulePPClient;

class CPPClientSetDlg : public QDialog {
public:
    enum : int { kIdSn = 1039, kIdName = 1037, kIdDesc = 1038, kIdChoose = 1040 };

    CPPClientSetDlg(bool readOnly, CModulePPClient& module, QWidget* parent = nullptr);

    // Button 1040: the gateway chooser; its choice replaces the three texts.
    void OnChoose();
    // OK: an SN of only blanks is refused with "请选择设备!"; else the values are stored.
    void accept() override;

    QLineEdit* Edit(int id) const;

private:
    bool m_bReadOnly;
    CModulePPClient& m_module;
    std::map<int, QLineEdit*> m_edits;
};

} // namespace qvporthub
