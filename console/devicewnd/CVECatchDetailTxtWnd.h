#pragma once
// CCVECatchDetailTxtWnd: the small modeless text window "异常记录捕捉详情" that shows one
// exception capture in full. Its owner creates it hidden and keeps it for the page's life.
#include <QDialog>

#include <string>

class QPlainTextEdit;

namespace qvconsole {

class CCVECatchDetailTxtWnd : public QDialog {
public:
    explicit CCVECatchDetailTxtWnd(QWidget* parent = nullptr);

    // Shows the window and replaces its text (GBK, CR LF line ends).
    void ShowText(const std::string& text);
    const std::string& Text() const { return m_strText; }

private:
    QPlainTextEdit* m_pEdit = nullptr;
    std::string m_strText;
};

} // namespace qvconsole
