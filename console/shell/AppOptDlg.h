#pragma once
// CAppOptDlg: the options dialog ("选项"). It edits the install folder of the outside
// development system and the navigator's leaf limit straight in the application state; the
// caller saves the settings on OK and refills the navigation tree when LeafLimitChanged().
#include <QDialog>

#include <filesystem>
#include <map>
#include <string>

namespace qvconsole {

class CAppOptDlg : public QDialog {
public:
    enum : int {
        kIdInstallPath = 1034,
        kIdLeafLimit = 1024,
        kIdCheck = 1601,
        kIdOk = 1,
        kIdCancel = 2,
    };
    static constexpr int kMinLeaves = 32;
    static constexpr int kMaxLeaves = 1024;
    // The outside development system's program, looked for by "检查".
    static constexpr const char* kStudioExe = "CVStudio2.exe";

    explicit CAppOptDlg(QWidget* parent = nullptr);

    // Handlers, public so that the shell and tests can drive them.
    void OnCheck();
    void OnOK();

    bool LeafLimitChanged() const { return m_bLeafLimitChanged; }

    QWidget* Control(int id) const;
    std::string ControlText(int id) const; // GBK
    void SetControlText(int id, const std::string& gbk);

    // An install folder as stored (GBK, either separator): absolute as it is, else below the
    // program folder.
    static std::filesystem::path ResolveInstallPath(const std::filesystem::path& appDir, const std::string& raw);
    // The leaf limit an entry gives: its leading number, 32 when outside 32..1024.
    static int LeafLimitFromText(const std::string& text);

private:
    void BuildControls();

    std::map<int, QWidget*> m_controls;
    bool m_bLeafLimitChanged = false;
};

} // namespace qvconsole
