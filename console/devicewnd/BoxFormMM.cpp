/*
 * Lists the gateway's maintenance records as table rows and asks for fresh ones from a right-click
 * menu. The rows come from the box's m_lstMaint: the constructor shows what it already holds, and
 * a later page notice rebuilds the table from it. A query only sends the request and returns, so
 * the table changes when OnBoxData is called with this page's code, not when the command runs.
 */
#include "console/devicewnd/BoxFormMM.h"

#include "common/text/StringFormat.h"
#include "common/text/TimeText.h"
#include "common/text/qt/QtText.h"
#include "common/wire/KMsg.h"
#include "console/devicewnd/ItemMenu.h"
#include "console/devicewnd/RecordPageQuery.h"
#include "console/devicewnd/RecordRowsModel.h"
#include "console/model/XBox.h"
#include "console/platform/KMsgReplyHandler.h"

#include <QApplication>
#include <QMenu>
#include <QPalette>
#include <QTableView>
#include <QVBoxLayout>

#include <memory>

namespace qvconsole {

CBoxFormMM::CBoxFormMM(CBoxDoc& doc, QWidget* parent) : CBoxForm(doc, parent)
{
    m_pModel = new CRecordRowsModel({{"时间", 200, EColumnText::Stamp},
                                     {"类型", 80},
                                     {"来源", 100},
                                     {"级别", 50},
                                     {"模块", 80},
                                     {"标题", 180},
                                     {"内容", 400}},
                                    this);
    m_pList = m_pModel->MakeView(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pList);
    connect(m_pList, &QWidget::customContextMenuRequested, this, &CBoxFormMM::OnRClickList);
    // Needs m_pModel, so it runs after the model is made.
    FillRows();
}

TRecordRow CBoxFormMM::MakeRow(const qvwire::TMaintRecord& rec)
{
    TRecordRow row;
    // The four numbers are unsigned 16-bit: 0xFFFF shows 65535 in every column.
    row.cells = {qvtext::TimeToText(rec.m_nTime),
                 qvtext::FormatStdString("%u", unsigned{rec.m_nType}),
                 qvtext::FormatStdString("%d", int{rec.m_nSource}),
                 qvtext::FormatStdString("%d", int{rec.m_nLevel}),
                 qvtext::FormatStdString("%d", int{rec.m_nModule}),
                 rec.m_strTitle,
                 rec.m_strContent};
    row.data = rec.m_nTime;
    // Level 99 leaves both colours as TRecordRow sets them; level 100 gets the palette's text
    // colour on pale green.
    if (rec.m_nLevel > 99) {
        row.text = QApplication::palette().color(QPalette::WindowText);
        row.background = QColor(200, 255, 200);
    }
    return row;
}

QMenu* CBoxFormMM::BuildContextMenu()
{
    return MakeItemMenu(this, {{kIdQuery, "查询"}});
}

void CBoxFormMM::OnRClickList(const QPoint& pos)
{
    // Stored before the menu opens, so that a command chosen from it can already read the row in
    // m_nSelected. Both the menu and the command handler are virtual, so a derived page can
    // replace either one.
    m_nSelected = RightClickFirstRow(*m_pList, pos);
    RunCommandMenu(BuildContextMenu(), [this](int id) { OnCommand(id); });
}

void CBoxFormMM::OnCommand(int id)
{
    if (id == kIdQuery)
        Query();
}

void CBoxFormMM::Query()
{
    SendRecordQuery(*this, qvwire::KMSG_FETCH_MAINT_RECORD, 0, 0, true);
}

void CBoxFormMM::FillRows()
{
    std::vector<TRecordRow> rows;
    rows.reserve(Box().m_lstMaint.size());
    for (const auto& rec : Box().m_lstMaint)
        rows.push_back(MakeRow(rec));
    // Replaces the whole table, so an empty list leaves no old rows behind.
    m_pModel->SetRows(std::move(rows));
}

void CBoxFormMM::OnBoxData(qvsys::WPARAM wParam, qvsys::LPARAM)
{
    if (wParam == static_cast<qvsys::WPARAM>(BOXPAGE_MM))
        FillRows();
}

} // namespace qvconsole
