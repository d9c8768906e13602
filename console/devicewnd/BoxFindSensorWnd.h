#pragma once
// CBoxFindSensorWnd: "搜索测点", the in-page point search of the point list. "确定" hands
// the text to the page, which selects the matching rows of its current page; the dialog
// then hides. "取消" and closing only hide it.
#include <QDialog>

#include <functional>
#include <string>

class QComboBox;
class QLineEdit;

namespace qvconsole {

class CBoxFindSensorWnd : public QDialog {
public:
    using FindHandler = std::function<void(const std::string& text)>;

    CBoxFindSensorWnd(FindHandler onFind, QWidget* parent = nullptr);

    // "确定" and "取消".
    void OnOK();
    void OnCancel();
    void SetText(const std::string& gbk);

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override { OnCancel(); }

private:
    FindHandler m_onFind;
    QLineEdit* m_pText;
    QComboBox* m_pBy;
};

} // namespace qvconsole
