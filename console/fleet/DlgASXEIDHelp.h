#pragma once
// CDlgASXEIDHelp: what an EID group is, opened from the logon dialog.
#include <QDialog>

class QPlainTextEdit;

namespace qvconsole {

class CDlgASXEIDHelp : public QDialog {
public:
    static constexpr int kTemplateId = 356;
    explicit CDlgASXEIDHelp(QWidget* parent = nullptr);
    std::string Text() const; // GBK

private:
    QPlainTextEdit* m_pText;
};

} // namespace qvconsole
