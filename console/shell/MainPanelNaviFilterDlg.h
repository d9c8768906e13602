#pragma once
// CMainPanelNaviFilterDlg: "导航窗口 过滤显示设置", the navigation pane's filter settings: the
// field, the online state and the text (with the remembered filter texts). OK writes them
// into the pane's filter and enables it.
#include <QDialog>

class QComboBox;
class QPushButton;

namespace qvconsole {

struct TNaviFilter;

class CMainPanelNaviFilterDlg : public QDialog {
public:
    enum : int { kIdField = 1035, kIdState = 1036, kIdText = 1100, kIdClearHistory = 1610 };

    CMainPanelNaviFilterDlg(TNaviFilter& filter, QWidget* parent = nullptr);

    // "清空记录": empties the list and the remembered filter texts.
    void OnClearHistory();
    void accept() override;

    QComboBox* FieldCombo() const { return m_pField; }
    QComboBox* StateCombo() const { return m_pState; }
    QComboBox* TextCombo() const { return m_pText; }

private:
    TNaviFilter& m_filter;
    QComboBox* m_pField = nullptr;
    QComboBox* m_pState = nullptr;
    QComboBox* m_pText = nullptr;
    QPushButton* m_pClear = nullptr;
};

} // namespace qvconsole
