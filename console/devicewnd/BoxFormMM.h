#pragma once
// CBoxFormMM: the "维护记录" page. Asks the gateway for its maintenance records (KMsg
// 50014) and lists the gateway's list whole; the scheduled-task page shares all of it.
#include "console/devicewnd/BoxForm.h"

#include "common/wire/MaintRecord.h"

class QMenu;
class QTableView;

namespace qvconsole {

class CRecordRowsModel;
struct TRecordRow;

class CBoxFormMM : public CBoxForm {
public:
    enum : int { kIdQuery = 40000, kIdClear = 40001 };

    explicit CBoxFormMM(CBoxDoc& doc, QWidget* parent = nullptr);

    // "查询": sends 50014 (or tells why it cannot).
    void Query();
    // Rebuilds the rows from the gateway's maintenance list, in order.
    void FillRows();
    virtual void OnCommand(int id);
    // wParam BOXPAGE_MM refills the rows; other codes are ignored.
    void OnBoxData(qvsys::WPARAM wParam, qvsys::LPARAM lParam) override;

    // The row of one record; a level above 99 colours it.
    static TRecordRow MakeRow(const qvwire::TMaintRecord& rec);

    virtual QMenu* BuildContextMenu();
    const CRecordRowsModel& Model() const { return *m_pModel; }
    QTableView* List() const { return m_pList; }
    int m_nSelected = -1;

protected:
    CRecordRowsModel* m_pModel = nullptr;

private:
    void OnRClickList(const QPoint& pos);

    QTableView* m_pList = nullptr;
};

} // namespace qvconsole
