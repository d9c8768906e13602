#pragma once
// CAppExitOptDlg: the exit options dialog ("退出选项"): what closing the main window does
// (quit, or keep running with the tray icon) and whether to ask again. It writes the
// application state on OK; the caller saves the settings.
#include <QDialog>

#include <map>
#include <string>

class QCheckBox;
class QComboBox;

namespace qvconsole {

class CAppExitOptDlg : public QDialog {
public:
    enum : int {
        kIdExitType = 1015,
        kIdRemember = 1016,
        kIdOk = 1,
        kIdCancel = 2,
    };
    enum : int {
        kExitQuit = 0,
        kExitToTray = 1,
    };

    explicit CAppExitOptDlg(QWidget* parent = nullptr);

    // Handlers, public so that the shell and tests can drive them.
    void OnOK();

    QWidget* Control(int id) const;
    QComboBox* ExitTypeBox() const { return m_pExitType; }
    QCheckBox* RememberBox() const { return m_pRemember; }

private:
    void BuildControls();

    std::map<int, QWidget*> m_controls;
    QComboBox* m_pExitType = nullptr;
    QCheckBox* m_pRemember = nullptr;
};

} // namespace qvconsole
