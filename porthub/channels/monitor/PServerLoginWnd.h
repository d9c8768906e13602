#pragma once
// CPServerLoginWnd: the access-code entry of the server monitor ("身份认证").
#include <QDialog>

#include <string>

class QLineEdit;

namespace qvporthub {

class CPServerLoginWnd : public QDialog {
public:
    static constexpr int kIdCode = 1060;

    explicit CPServerLoginWnd(QWidget* parent = nullptr);

    QLineEdit* CodeEdit() const { return m_pEdit; }
    // OK keeps the entered text (GBK).
    void accept() override;

    std::string m_strText;

private:
    QLineEdit* m_pEdit = nullptr;
};

} // namespace qvporthub
