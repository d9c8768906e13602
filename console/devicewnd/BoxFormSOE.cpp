/*
 * Lists the gateway's event records, newest at the bottom of the box's order, and requests them on
 * command. The table starts empty even if the box already holds records, since only a notice with
 * lParam 0 fills it. Each such notice replaces everything with the tail of the box's list. Copies
 * of the listed records are kept beside the rows, and both are cleared and filled together.
 */
#include "console/devicewnd/BoxFormSOE.h"

#include "common/text/StringFormat.h"
#include "common/text/TimeText.h"
#include "common/text/qt/QtText.h"
#include "common/wire/KMsg.h"
#include "console/devicewnd/ItemMenu.h"
#include "console/devicewnd/RecordPageQuery.h"
#include "console/devicewnd/RecordRowsModel.h"
#include "console/model/XBox.h"

#include <QMenu>
#include <QTableView>
#include <QVBoxLayout>

#include <memory>

namespace qvconsole {

CBoxFormSOE::CBoxFormSOE(CBoxDoc& doc, QWidget* parent) : CBoxForm(doc, parent)
{
    m_pModel = new CRecordRowsModel({{"时间", 140, EColumnText::StampMs},
                                     {"项目", 200},
                                     {"类型", 60},
                                     {"动作值", 60},
                                     {"动作内容", 160},
                                     {"附加数据1", 120},
                                     {"附加数据2", 120},
                                     {"动作原因", 180}},
                                    this);
    m_pList = m_pModel->MakeView(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pList);
    connect(m_pList, &QWidget::customContextMenuRequested, this, &CBoxFormSOE::OnRClickList);
}

// Cells must follow the constructor's column order. Item and sub-item share one cell with a space
// between them, and the reason code goes in front of its text: code 3 gives "[3] " and then the
// text.
TRecordRow CBoxFormSOE::MakeRow(const qvwire::TSoeRecord& rec)
{
    TRecordRow row;
    row.cells = {qvtext::TimeToTextMs(rec.m_nTime, rec.m_nMillis),
                 rec.m_strItem + " " + rec.m_strSubItem,
                 qvtext::FormatStdString("%d", rec.m_nType),
                 qvtext::FormatStdString("%d", rec.m_nActionValue),
                 rec.m_strActionText,
                 rec.m_strExtra1,
                 rec.m_strExtra2,
                 qvtext::FormatStdString("[%d] ", rec.m_nReasonCode) + rec.m_strReasonText};
    row.data = rec.m_nTime;
    return row;
}

QMenu* CBoxFormSOE::BuildContextMenu()
{
    return MakeItemMenu(this, {{kIdQuery, "查询"}, {0, ""}, {kIdClear, "清空"}});
}

void CBoxFormSOE::OnRClickList(const QPoint& pos)
{
    // Stored before the menu runs, so that a command can read the clicked row.
    m_nSelected = RightClickFirstRow(*m_pList, pos);
    RunCommandMenu(BuildContextMenu(), [this](int id) { OnCommand(id); });
}

void CBoxFormSOE::OnCommand(int id)
{
    if (id == kIdQuery)
        Query();
    else if (id == kIdClear)
        ClearRows();
}

void CBoxFormSOE::Query()
{
    SendRecordQuery(*this, qvwire::KMSG_FETCH_SOE, 0, 0, true);
}

// Leaves the box's list untouched, so the next notice with lParam 0 brings its records back.
void CBoxFormSOE::ClearRows()
{
    m_lstCopies.clear();
    m_pModel->Clear();
}

void CBoxFormSOE::OnBoxData(qvsys::WPARAM, qvsys::LPARAM lParam)
{
    if (lParam != 0)
        return;
    // The box's list is read in full each time, so without this the records already shown would be
    // listed twice.
    ClearRows();
    const auto& records = Box().m_lstSoe;
    // Only the newest kMaxRows survive the cap; the older ones are never shown.
    const std::size_t skip = records.size() > kMaxRows ? records.size() - kMaxRows : 0;
    std::vector<TRecordRow> rows;
    rows.reserve(records.size() - skip);
    // Starting at skip keeps the list's order: with kMaxRows + 3 records the first three are
    // passed over. Row and copy are added in the same step, so both have the same position.
    for (std::size_t i = skip; i < records.size(); ++i) {
        rows.push_back(MakeRow(records[i]));
        m_lstCopies.push_back(records[i]);
    }
    m_pModel->Append(std::move(rows), kMaxRows);
    if (m_bScroll && m_pModel->Count() > 0)
        m_pList->scrollToBottom();
}

} // namespace qvconsole
