#pragma once
// CBoxEzAppConsoleWnd ("%s 应用控制台"): one edge application's tables with their variables
// and current values, and its event list. Refreshes them, clears the gateway's stored
// events and sets one variable by hand. Owned by the application's record; closing hides it.
#include "common/sys/MsgTarget.h"

#include <QDialog>

#include <cstdint>
#include <string>
#include <vector>

class QComboBox;
class QLineEdit;
class QMenu;
class QTableView;

namespace qvconsole {

struct TEzApp;
struct TEzAppTable;
struct TEzAppTag;
class CTextRowsModel;

class CBoxEzAppConsoleWnd : public QDialog, public qvsys::CMsgTarget {
public:
    enum : int {
        kIdVarList = 1000, kIdEventList = 1027, kIdTableList = 1035, kIdRefreshTables = 1121,
        kIdRefreshValues = 1122, kIdStatus = 1034,
        kCmdRefreshValues = 40000, kCmdManualSet = 40001, kCmdRefreshEvents = 40010, kCmdClearEvents = 40011,
    };

    CBoxEzAppConsoleWnd(TEzApp& app, QWidget* parent = nullptr);
    ~CBoxEzAppConsoleWnd() override;

    void OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam) override;
    // 0: tables replaced, 1: values updated, 2: events replaced.
    void OnBoxData(qvsys::WPARAM wParam, qvsys::LPARAM lParam);
    void OnCommand(int id);
    void OnTableChange();
    void OnRefreshTables();
    void OnRefreshValues();
    void OnRefreshEvents();
    void OnClearEvents();
    void OnManualSet();
    // m_nSel from the variable list's selection, as a right click or double click finds it.
    void TakeSelection();
    QMenu* BuildVarMenu();
    QMenu* BuildEventMenu();
    void OnSize(int cx, int cy);

    const CTextRowsModel& VarModel() const { return *m_pVarModel; }
    const CTextRowsModel& EventModel() const { return *m_pEventModel; }
    QTableView* VarList() const { return m_pVarList; }
    QComboBox* TableList() const { return m_pTables; }
    std::string StatusText() const;

    TEzApp* m_pApp;
    std::uint8_t m_bFirstShow = 1;
    int m_nSel = -1;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void OnInitDialog();
    void FillVars(TEzAppTable* table);
    void UpdateVarRow(int row, const TEzAppTag& tag);
    void FillEvents();
    TEzAppTable* SelectedTable() const;
    // The row's variable while it still belongs to the application's tables.
    TEzAppTag* RowTag(int row) const;
    void SendRequest(std::int32_t kind, std::int32_t third, const std::string* table);

    QComboBox* m_pTables;
    QLineEdit* m_pStatus;
    QWidget* m_pTop;
    CTextRowsModel* m_pVarModel;
    QTableView* m_pVarList;
    std::vector<TEzAppTag*> m_rowTags;
    CTextRowsModel* m_pEventModel;
    QTableView* m_pEventList;
};

} // namespace qvconsole
