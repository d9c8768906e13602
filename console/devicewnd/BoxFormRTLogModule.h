#pragma once
// CBoxFormRTLogModule: the "在线日志" list of the device log page. Moves each newly fetched
// record of the gateway into the gateway's kept log list (newest 4096, outliving the
// window) and lists the newest 4096 it has seen, keeping copies of them.
#include "console/devicewnd/BoxForm.h"

#include "common/wire/LogObject.h"

#include <cstddef>
#include <deque>

class QMenu;
class QTableView;

namespace qvconsole {

class CRecordRowsModel;
struct TRecordRow;

class CBoxFormRTLogModule : public CBoxForm {
public:
    enum : int { kIdToggleScroll = 50001, kIdClear = 50002, kIdQuery = 50003 };
    static constexpr std::size_t kMaxRows = 4096;

    // Lists the records the gateway kept from earlier fetches.
    explicit CBoxFormRTLogModule(CBoxDoc& doc, QWidget* parent = nullptr);

    // "查询": sends 50001 when the link is connected; otherwise nothing at all.
    void Query();
    // "清空": the page's rows and copies only.
    void ClearRows();
    void ToggleScroll() { m_bScroll = !m_bScroll; }
    void OnCommand(int id);
    // Takes the gateway's new records (any wParam and lParam).
    void OnBoxData(qvsys::WPARAM wParam, qvsys::LPARAM lParam) override;

    // The row of one record: no text in "级别", the level's colour for the text.
    static TRecordRow MakeRow(const qvwire::CLogObject& rec);
    // The text colour of a log level: 4, 8 and 16 have their own, others the default.
    static QColor LevelColor(int level);

    QMenu* BuildContextMenu();
    const CRecordRowsModel& Model() const { return *m_pModel; }
    QTableView* List() const { return m_pList; }
    const std::deque<qvwire::CLogObject>& Copies() const { return m_lstCopies; }
    bool m_bScroll = true;

private:
    void OnRClickList(const QPoint& pos);
    void AddRows(const std::vector<const qvwire::CLogObject*>& records);

    CRecordRowsModel* m_pModel = nullptr;
    QTableView* m_pList = nullptr;
    std::deque<qvwire::CLogObject> m_lstCopies;
};

} // namespace qvconsole
