#pragma once
// CChannelSetDlg: what the channels' settings dialogs share: the gateway fields (SN 1039,
// chooser 1040, name 1037, description 1038), controls found by their numeric ids, the
// read-only lock, and OK, which refuses an empty SN ("请选择设备!") and otherwise lets the
// kind write its fields into the channel.
#include <QDialog>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLineEdit;

namespace qvporthub {

class CModule;

class CChannelSetDlg : public QDialog {
public:
    enum : int { IDC_NAME = 1037, IDC_DESC = 1038, IDC_SN = 1039, IDC_CHOOSE = 1040 };

    CChannelSetDlg(int readOnly, CModule& module, const char* title, int templateId, QWidget* parent);
    ~CChannelSetDlg() override;

    QWidget* Control(int id) const;
    template <class T>
    T* Ctl(int id) const
    {
        return qobject_cast<T*>(Control(id));
    }
    // Edit text (GBK) and check state.
    std::string Text(int id) const;
    void SetText(int id, const std::string& text);
    bool Checked(int id) const;
    void SetChecked(int id, bool on);
    // The chooser button: the gateway chooser, modally; its choice fills 1039, 1037, 1038.
    void OnChoose();

    void accept() override;

    int TemplateId() const { return m_nTemplateId; }
    int ReadOnly() const { return m_nReadOnly; }

    // Trimmed text read as a decimal number, 0 when it does not begin with one.
    static std::int32_t Decimal(const std::string& text);

protected:
    // Writes the kind's fields (after the gateway ones) into the channel.
    virtual void Store() = 0;

    QLineEdit* AddEdit(int id, const char* label);
    QCheckBox* AddCheck(int id, const char* text);
    QComboBox* AddCombo(int id, const char* label);
    // The OK and Cancel buttons, last.
    void AddButtons();
    // Disables the controls while the channel runs.
    void Lock(std::initializer_list<int> ids);
    std::int32_t Number(int id) const { return Decimal(Text(id)); }
    // Trimmed text.
    std::string Trimmed(int id) const;

    CModule& m_module;

private:
    void Register(int id, QWidget* widget);

    int m_nReadOnly;
    int m_nTemplateId;
    QFormLayout* m_pForm = nullptr;
    std::vector<std::pair<int, QWidget*>> m_controls;
};

} // namespace qvporthub
