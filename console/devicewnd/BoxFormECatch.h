#pragma once
// CBoxFormECatch: the "异常捕捉" page. Fetches the gateway's exception captures (KMsg 50007),
// lists copies of them and shows one in full in the detail window. Rows carry the id of
// their copy, never the copy itself.
#include "console/devicewnd/BoxForm.h"

#include <cstdint>
#include <deque>
#include <memory>

class QMenu;
class QTableView;

namespace qvwire {
class CCorvletECatch;
}

namespace qvconsole {

class CCVECatchDetailTxtWnd;
class CKeyedRowsModel;

class CBoxFormECatch : public CBoxForm {
public:
    enum : int { kIdList = 1071, kIdQuery = 40000, kIdClear = 40001, kIdDetail = 40004 };
    static constexpr int kMaxRows = 1024;
    static constexpr std::size_t kMaxCopies = 1034;

    explicit CBoxFormECatch(CBoxDoc& doc, QWidget* parent = nullptr);
    ~CBoxFormECatch() override;

    void OnCommand(int id);
    void Query();
    void ShowDetail();
    void ClearRows();
    // Rebuilds the rows from the gateway's list on code 8; every other code is ignored.
    void OnBoxData(qvsys::WPARAM wParam, qvsys::LPARAM lParam) override;

    // Remembers the first selected row and builds the context menu; the caller owns it.
    QMenu* BuildContextMenu();
    void SelectRow(int row);

    const CKeyedRowsModel& Model() const { return *m_pModel; }
    QTableView* List() const { return m_pList; }
    std::size_t CopyCount() const { return m_copies.size(); }
    CCVECatchDetailTxtWnd& DetailWnd() const { return *m_pDetail; }
    int m_nSelected = -1;

private:
    struct TCopy {
        std::uint64_t id = 0;
        std::unique_ptr<qvwire::CCorvletECatch> record;
    };
    void AddRecordRow(const qvwire::CCorvletECatch& record);
    const qvwire::CCorvletECatch* FindCopy(std::uint64_t id) const;

    std::deque<TCopy> m_copies;
    std::uint64_t m_nNextId = 1;
    CKeyedRowsModel* m_pModel = nullptr;
    QTableView* m_pList = nullptr;
    CCVECatchDetailTxtWnd* m_pDetail = nullptr;
};

} // namespace qvconsole
