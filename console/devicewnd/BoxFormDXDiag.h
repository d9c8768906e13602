#pragma once
// CBoxFormDXDiag: the "诊断信息" view of the field forwarding page: the diagnostics of the
// gateway's forwarding objects with their items.
#include "console/devicewnd/BoxForm.h"

#include <string>

class QMenu;
class QTableView;

namespace qvconsole {

class CDiagRowsModel;

class CBoxFormDXDiag : public CBoxForm {
public:
    enum : int { kIdRefresh = 50003, kIdCopyRows = 40014 };

    explicit CBoxFormDXDiag(CBoxDoc& doc, QWidget* parent = nullptr);

    // Rebuilds the rows from the gateway's diagnostics.
    void OnBoxData(qvsys::WPARAM wParam, qvsys::LPARAM lParam) override;
    // 50022 with parameter 1, when the link is connected.
    void Refresh();
    void OnCommand(int id);
    QMenu* BuildContextMenu();
    std::string SelectedRowsText() const;
    void CopySelectedRows();

    const CDiagRowsModel& Model() const { return *m_pModel; }
    QTableView* List() const { return m_pList; }

private:
    void OnRClickList(const QPoint& pos);

    CDiagRowsModel* m_pModel = nullptr;
    QTableView* m_pList = nullptr;
};

} // namespace qvconsole
