#pragma once
// CFleetListWnd: a fleet window around one report list. A right click or a double click
// makes the first selected row the chosen row (-1 when none; a right click off the rows
// chooses none); the right click then opens the window's popup menu at the cursor. The commands are public so that a test drives the
// window as the menu would.
#include "console/fleet/FleetListModel.h"
#include "console/fleet/FleetWnd.h"

#include <cstddef>
#include <functional>
#include <limits>
#include <string>
#include <vector>

class QPoint;
class QTableView;
class QVBoxLayout;

namespace qvconsole {

class CXBox;

struct TFleetMenuEntry {
    int id;           // 0: separator
    std::string text; // GBK
};

class CFleetListWnd : public CFleetWnd {
public:
    CFleetListWnd(int templateId, const std::string& caption, QWidget* parent,
                  std::vector<TFleetColumn> columns, int snColumn);

    CFleetListModel& Model() { return *m_pModel; }
    const CFleetListModel& Model() const { return *m_pModel; }
    QTableView* View() const { return m_pView; }
    int ChosenRow() const { return m_nChosen; }
    // Selects the row (-1: none) and makes it the chosen row, as a click on it does.
    void ChooseRow(int row);
    // The popup menu as the window would open it now.
    virtual std::vector<TFleetMenuEntry> MenuEntries() const = 0;
    virtual void OnCommand(int id) = 0;

protected:
    QVBoxLayout* Layout() const;
    // Rebuilds the rows from the gateway list (FleetGateways), cells(n, box) making row n
    // (from 1); no row is chosen afterwards.
    void FillFromGateways(const std::function<CFleetListModel::Row(int, const CXBox&)>& cells,
                          std::size_t limit = std::numeric_limits<std::size_t>::max());
    // The texts of one column in row order.
    std::vector<std::string> ColumnTexts(int column) const;
    // Called after a double click has chosen a row.
    virtual void OnRowChosen() {}
    int m_nChosen = -1;

private:
    void OnRightClick(const QPoint& pos);

    CFleetListModel* m_pModel;
    QTableView* m_pView;
};

} // namespace qvconsole
