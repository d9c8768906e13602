/*
 * Lists the time jumps recorded for the gateway, one row per record with number, time and
 * amplitude. A query only sends the request; the rows appear when OnBoxData is called for this
 * page and rebuilds them from the box's record list. The table holds formatted text, so the box's
 * list remains the source.
 */
#include "console/devicewnd/BoxFormTmJitter.h"

#include "common/text/StringFormat.h"
#include "common/text/TimeText.h"
#include "common/text/qt/QtText.h"
#include "console/devicewnd/DiagRowsModel.h"
#include "console/devicewnd/ItemMenu.h"
#include "console/devicewnd/RecordPageQuery.h"
#include "console/model/XBox.h"
#include "console/platform/KMsgReplyHandler.h"

#include <QMenu>
#include <QTableView>
#include <QVBoxLayout>

#include <memory>

namespace qvconsole {

CBoxFormTmJitter::CBoxFormTmJitter(CBoxDoc& doc, QWidget* parent) : CBoxForm(doc, parent)
{
    m_pModel = new CDiagRowsModel({{"序号", 60}, {"跳变时间", 260, EColumnText::Stamp}, {"跳变幅度", 120}}, this);
    m_pList = m_pModel->MakeView(this, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pList);
    connect(m_pList, &QWidget::customContextMenuRequested, this, &CBoxFormTmJitter::OnRClickList);
}

QMenu* CBoxFormTmJitter::BuildContextMenu()
{
    return MakeItemMenu(this, {{kIdQuery, "查询"}, {0, ""}, {kIdClear, "清空"}});
}

void CBoxFormTmJitter::OnRClickList(const QPoint& pos)
{
    m_nSelected = RightClickFirstRow(*m_pList, pos);
    RunCommandMenu(BuildContextMenu(), [this](int id) { OnCommand(id); });
}

void CBoxFormTmJitter::OnCommand(int id)
{
    if (id == kIdQuery)
        Query();
    else if (id == kIdClear)
        Clear();
}

void CBoxFormTmJitter::Query()
{
    SendRecordQuery(*this, qvwire::KMSG_FETCH_TIMER_JITTER, 0, 0, true);
}

// Both sides are cleared: if the box kept its records, the next OnBoxData would bring the rows
// back.
void CBoxFormTmJitter::Clear()
{
    Box().ClearJitterRecords();
    m_pModel->Clear();
}

void CBoxFormTmJitter::OnBoxData(qvsys::WPARAM wParam, qvsys::LPARAM)
{
    // Notices meant for other pages are ignored.
    if (wParam != static_cast<qvsys::WPARAM>(BOXPAGE_TMJITTER))
        return;
    std::vector<CDiagRowsModel::Row> rows;
    // Numbers count from 1 in list order and start over at each rebuild, so they do not identify a
    // record.
    int number = 0;
    for (const auto& rec : Box().m_lstJitter)
        rows.push_back({qvtext::FormatStdString("%d", ++number), qvtext::TimeToText(rec.m_nTime),
                        qvtext::FormatStdString("%d", rec.m_nAmplitude)});
    // An empty list gets one row saying that there is nothing to report.
    if (rows.empty())
        rows.push_back({"--", "", "运行正常,无诊断数据"});
    m_pModel->SetRows(std::move(rows));
}

} // namespace qvconsole
