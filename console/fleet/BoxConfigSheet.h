#pragma once
// CBoxConfigSheet with its one page CBoxConfigPageFunc: a gateway's alias and whether the
// platform may set its clock. The navigator runs it modally; OK sends the settings with
// platform command 32, setting code 6.
#include <QDialog>
#include <QWidget>

class QCheckBox;
class QLineEdit;

namespace qvconsole {

class CXBox;
class TBoxCfgParam;

class CBoxConfigPageFunc : public QWidget {
public:
    static constexpr int kTemplateId = 326;
    // Neither is owned.
    CBoxConfigPageFunc(TBoxCfgParam* record, CXBox* box);
    // The sheet's OK: the flag word becomes the check box alone, the alias the trimmed text.
    bool OnApply();
    QCheckBox* NoClockSet() const { return m_pNoClock; }
    QLineEdit* Alias() const { return m_pAlias; }

private:
    CXBox* m_pBox;
    TBoxCfgParam* m_pRecord;
    int m_bAliasEditable = 1;
    QCheckBox* m_pNoClock;
    QLineEdit* m_pAlias;
};

class CBoxConfigSheet : public QDialog {
public:
    // caption: GBK.
    CBoxConfigSheet(const std::string& caption, QWidget* parent);
    void AddPage(CBoxConfigPageFunc* page);
    CBoxConfigPageFunc* Page() const { return m_pPage; }

private:
    void OnOk();
    CBoxConfigPageFunc* m_pPage = nullptr;
};

// The navigator's configuration command for the gateway.
void RunBoxConfigSheet(CXBox& box, QWidget* parent);

} // namespace qvconsole
