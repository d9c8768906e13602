#pragma once
// CBoxEzAppTagSetWnd ("应用内标签 人工置数"): asks for the value, type and quality with
// which one variable of an edge application is set by hand.
#include <QDialog>

#include <cstdint>
#include <functional>
#include <string>

class QComboBox;
class QLineEdit;

namespace qvconsole {

class CBoxEzAppTagSetWnd : public QDialog {
public:
    enum : int { kIdTag = 1122, kIdModule = 1081, kIdValue = 1019, kIdType = 1035, kIdQuality = 1034 };

    CBoxEzAppTagSetWnd(const std::string& tag, const std::string& module, QWidget* parent = nullptr);

    // Runs the dialog modally (through the test runner when one is installed); 1 on OK.
    int RunModal();
    using Runner = std::function<int(CBoxEzAppTagSetWnd&)>;
    static void SetRunner(Runner runner);

    // OK: takes type, value and quality from the controls and closes with OK.
    void OnOK();

    std::string ControlText(int id) const;
    void SetControlText(int id, const std::string& text);
    QComboBox* TypeList() const { return m_pType; }

    std::string m_strTag;
    std::string m_strModule;
    std::int32_t m_nQuality = 0;
    std::int32_t m_nType = 1;
    std::string m_strValue;

private:
    QLineEdit* Edit(int id) const;

    QLineEdit* m_pTag;
    QLineEdit* m_pModule;
    QLineEdit* m_pValue;
    QComboBox* m_pType;
    QLineEdit* m_pQuality;
};

} // namespace qvconsole
