#pragma once
// CBoxFormTmJitter: the "时钟诊断" page. Asks the gateway for the jumps of its clock
// (KMsg 50013) and lists the records the reply handling stored on the gateway.
#include "console/devicewnd/BoxForm.h"

class QMenu;
class QTableView;

namespace qvconsole {

class CDiagRowsModel;

class CBoxFormTmJitter : public CBoxForm {
public:
    enum : int { kIdQuery = 40000, kIdClear = 40001 };

    explicit CBoxFormTmJitter(CBoxDoc& doc, QWidget* parent = nullptr);

    // "查询": sends 50013 (or tells why it cannot).
    void Query();
    // "清空": deletes the gateway's records and empties the list.
    void Clear();
    void OnCommand(int id);
    // wParam 14 rebuilds the list from the gateway's records.
    void OnBoxData(qvsys::WPARAM wParam, qvsys::LPARAM lParam) override;

    // The context menu (each action carries its command id); the caller owns it.
    QMenu* BuildContextMenu();
    const CDiagRowsModel& Model() const { return *m_pModel; }
    QTableView* List() const { return m_pList; }
    int m_nSelected = -1;

private:
    void OnRClickList(const QPoint& pos);

    CDiagRowsModel* m_pModel = nullptr;
    QTableView* m_pList = nullptr;
};

} // namespace qvconsole
