#pragma once
// CXBoxSelectDlg: the gateway chooser ("设备选择"). Lists the application's gateway list,
// filters it and hands the chosen gateway's SN, name and description back to the channel
// settings dialogs. A double click takes a row and ends with OK; Enter and Esc do nothing;
// closing the window ends with OK and the results as they are.
#include <QDialog>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

class QComboBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace qvporthub {

class CXDb;
class CXBox;

class CXBoxSelectDlg : public QDialog {
public:
    enum : int {
        kIdList = 1006,
        kIdFind = 1019,
        kIdField = 1020,
        kIdFilter = 1021,
        kIdShowAll = 1022,
        kIdRefresh = 1023,
    };
    static constexpr const char* kTitle = "设备选择";
    // Filter fields of kIdField, index = field.
    enum : int { kFieldName = 0, kFieldDesc = 1, kFieldSn = 2, kFieldMount = 3 };
    enum : int { kColNo = 0, kColState, kColSn, kColName, kColDesc, kColMount, kColCount };
    static constexpr int kTimerMs = 3000;
    static constexpr int kBandHeight = 36;

    // Shows PortHubApp().m_pXDb.
    explicit CXBoxSelectDlg(QWidget* owner = nullptr);
    ~CXBoxSelectDlg() override;

    // Results (GBK), valid after the dialog ended with OK.
    std::string m_strSN;
    std::string m_strName;
    std::string m_strDesc;

    // The command handlers (buttons 1021, 1022, 1023), the 3-second timer and a double
    // click on the list.
    void OnFilter();
    void OnShowAll();
    void OnRefresh();
    void OnTimer();
    void OnListDoubleClick();

    // Enter and Esc do nothing.
    void accept() override {}
    void reject() override {}

    QWidget* Control(int id) const;
    QTreeWidget* List() const { return m_pList; }
    int RowCount() const;
    // GBK text of a cell, empty when there is no such cell.
    std::string CellText(int row, int column) const;
    // The text last looked for (lower case, kept for the life of the process).
    static std::string LastFindText();
    static void ResetLastFindText();
    bool TimerRunning() const { return m_timer.isActive(); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void BuildControls();
    void InitDialog();
    // Lists the gateways of the array that pass: all (absent too) or present only, and when
    // find is not empty the ones whose chosen field contains it (lower case).
    void Fill(bool presentOnly, const std::string& find, int field);
    void AddRow(int number, const CXBox& box);
    std::string TrimmedFind() const;
    std::int32_t ChangeCount() const;
    void LayoutList();

    CXDb* m_pXDb = nullptr;
    std::int32_t m_nChangeCount = 0;
    QTimer m_timer;
    std::map<int, QWidget*> m_controls;
    QTreeWidget* m_pList = nullptr;
    int m_nBandHeight = kBandHeight; // taller when the font needs it
    QLineEdit* m_pFind = nullptr;
    QComboBox* m_pField = nullptr;
};

} // namespace qvporthub
