#pragma once
// CSearchDeviceDlg: "设备属性", edits one known device in place: address, auto-activation,
// name, description and binding code. OK checks the address, the texts and that no other
// listed device has the same address.
#include <QDialog>

class QCheckBox;
class QLineEdit;

namespace qvfieldgate {

struct CSearchDevice;
class CSearchDeviceList;

class CSearchDeviceDlg : public QDialog {
public:
    CSearchDeviceDlg(CSearchDeviceList& list, CSearchDevice& device, QWidget* parent = nullptr);
    // OK: checks, stores and accepts; a failed check shows its message and stays open.
    void OnOk();

    QLineEdit* ip;
    QCheckBox* autoActive;
    QLineEdit* name;
    QLineEdit* desc;
    QLineEdit* bcode;

private:
    CSearchDeviceList& m_list;
    CSearchDevice& m_device;
};

} // namespace qvfieldgate
