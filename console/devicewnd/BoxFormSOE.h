#pragma once
// CBoxFormSOE: the "现场SOE" page. Asks the gateway for its sequence-of-events records
// (KMsg 50006) and lists the newest 4096 of the gateway's list, keeping copies of them.
#include "console/devicewnd/BoxForm.h"

#include "common/wire/SoeRecord.h"

#include <cstddef>
#include <deque>

class QMenu;
class QTableView;

namespace qvconsole {

class CRecordRowsModel;
struct TRecordRow;

class CBoxFormSOE : public CBoxForm {
public:
    enum : int { kIdClear = 40001, kIdQuery = 40003 };
    static constexpr std::size_t kMaxRows = 4096;

    explicit CBoxFormSOE(CBoxDoc& doc, QWidget* parent = nullptr);

    // "查询": sends 50006 (or tells why it cannot).
    void Query();
    // "清空": the page's rows and copies only; the gateway's list stays.
    void ClearRows();
    void OnCommand(int id);
    // lParam 0 rebuilds the rows from the gateway's list; other values are ignored.
    void OnBoxData(qvsys::WPARAM wParam, qvsys::LPARAM lParam) override;

    // The row of one record, as the list shows it.
    static TRecordRow MakeRow(const qvwire::TSoeRecord& rec);

    QMenu* BuildContextMenu();
    const CRecordRowsModel& Model() const { return *m_pModel; }
    QTableView* List() const { return m_pList; }
    const std::deque<qvwire::TSoeRecord>& Copies() const { return m_lstCopies; }

    int m_nSelected = -1;
    bool m_bScroll = true;

private:
    void OnRClickList(const QPoint& pos);

    CRecordRowsModel* m_pModel = nullptr;
    QTableView* m_pList = nullptr;
    std::deque<qvwire::TSoeRecord> m_lstCopies;
};

} // namespace qvconsole
