/*
 * Shows a gateway's log records as a scrolling, capped table. New records wait in the box's
 * m_lstLogs[0]; a notice moves them to m_lstLogs[1], which also fills the table when the page is
 * built. The page holds its own copies of what it lists, so trimming the box's list does not
 * affect them. Both ways in pass through AddRows, which applies the cap and the scrolling.
 */
#include "console/devicewnd/BoxFormRTLogModule.h"

#include "common/text/TimeText.h"
#include "common/text/qt/QtText.h"
#include "common/wire/KMsg.h"
#include "console/devicewnd/ItemMenu.h"
#include "console/devicewnd/RecordPageQuery.h"
#include "console/devicewnd/RecordRowsModel.h"
#include "console/model/VQAppState.h"
#include "console/model/XBox.h"

#include <QApplication>
#include <QMenu>
#include <QPalette>
#include <QTableView>
#include <QVBoxLayout>

#include <memory>

namespace qvconsole {

CBoxFormRTLogModule::CBoxFormRTLogModule(CBoxDoc& doc, QWidget* parent) : CBoxForm(doc, parent)
{
    m_pModel = new CRecordRowsModel(
        {{"级别", 64}, {"时间", 180, EColumnText::StampMs}, {"模块", 64}, {"来源", 90}, {"对象", 90}, {"内容", 512}}, this);
    m_pList = m_pModel->MakeView(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pList);
    connect(m_pList, &QWidget::customContextMenuRequested, this, &CBoxFormRTLogModule::OnRClickList);

    // Borrowed pointers are enough here, because AddRows copies every record it keeps.
    std::vector<const qvwire::CLogObject*> kept;
    for (const auto& rec : Box().m_lstLogs[1])
        if (rec)
            kept.push_back(rec.get());
    AddRows(kept);
}

QColor CBoxFormRTLogModule::LevelColor(int level)
{
    switch (level) {
    case 4: return QColor(0xFF, 0x7F, 0x27);
    case 8: return QColor(0xFF, 0x28, 0x28);
    case 16: return QColor(0xFF, 0x80, 0x80);
    default: return QApplication::palette().color(QPalette::WindowText);
    }
}

TRecordRow CBoxFormRTLogModule::MakeRow(const qvwire::CLogObject& rec)
{
    TRecordRow row;
    row.cells = {std::string(), qvtext::TimeToTextMs(rec.m_nTime, rec.m_nMillis), LogTypeName(rec.m_nType),
                 LogSourceName(rec.m_nSource), rec.m_strObject, rec.m_strText};
    row.data = rec.m_nTime;
    row.text = LevelColor(rec.m_nLevel);
    row.background = QApplication::palette().color(QPalette::Base);
    return row;
}

// With 5000 records, skip is 904 and the last 4096 are added in order. The records need to live
// only for the length of the call.
void CBoxFormRTLogModule::AddRows(const std::vector<const qvwire::CLogObject*>& records)
{
    if (records.empty())
        return;
    // Only the newest kMaxRows can survive the cap.
    const std::size_t skip = records.size() > kMaxRows ? records.size() - kMaxRows : 0;
    std::vector<TRecordRow> rows;
    rows.reserve(records.size() - skip);
    for (std::size_t i = skip; i < records.size(); ++i) {
        rows.push_back(MakeRow(*records[i]));
        m_lstCopies.push_back(*records[i]);
    }
    // Drops the oldest copies, the same cap the model gets below: 4000 held plus 200 new makes
    // 4200, so 104 go.
    while (m_lstCopies.size() > kMaxRows)
        m_lstCopies.pop_front();
    m_pModel->Append(std::move(rows), kMaxRows);
    if (m_bScroll)
        m_pList->scrollToBottom();
}

void CBoxFormRTLogModule::OnBoxData(qvsys::WPARAM, qvsys::LPARAM)
{
    auto& fresh = Box().m_lstLogs[0];
    auto& kept = Box().m_lstLogs[1];
    std::vector<const qvwire::CLogObject*> added;
    added.reserve(fresh.size());
    while (!fresh.empty()) {
        if (fresh.front()) {
            // Ownership moves to the kept list. The raw pointer taken next stays good as that list
            // grows, because it points to the record and not to the list's element.
            kept.push_back(std::move(fresh.front()));
            added.push_back(kept.back().get());
        }
        fresh.pop_front();
    }
    AddRows(added); // before the trim below frees any of them
    while (kept.size() > kMaxRows)
        kept.pop_front();
}

QMenu* CBoxFormRTLogModule::BuildContextMenu()
{
    // The scroll entry names what choosing it will do, so the menu has to be built anew for each
    // click.
    return MakeItemMenu(
        this, {{kIdQuery, "查询"}, {kIdClear, "清空"}, {kIdToggleScroll, m_bScroll ? "停止滚动" : "自动滚动"}});
}

void CBoxFormRTLogModule::OnRClickList(const QPoint&)
{
    RunCommandMenu(BuildContextMenu(), [this](int id) { OnCommand(id); });
}

void CBoxFormRTLogModule::OnCommand(int id)
{
    switch (id) {
    case kIdQuery: Query(); break;
    case kIdClear: ClearRows(); break;
    case kIdToggleScroll: ToggleScroll(); break;
    default: break;
    }
}

void CBoxFormRTLogModule::Query()
{
    SendRecordQuery(*this, qvwire::KMSG_FETCH_LOG, 0, 0, false);
}

// The box's kept list is left alone, so a page opened later lists those records again.
void CBoxFormRTLogModule::ClearRows()
{
    m_lstCopies.clear();
    m_pModel->Clear();
}

} // namespace qvconsole
