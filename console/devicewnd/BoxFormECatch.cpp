/*
 * Lists captured exception records and shows the selected one in full. Query asks for the records;
 * when the box reports that its list has arrived, OnBoxData rebuilds the table from it. Each row
 * is tied by an id to a private copy of its record, so the detail window does not depend on the
 * box's list. Rows and copies have separate limits and are cleared together.
 */
#include "console/devicewnd/BoxFormECatch.h"
#include "common/ui/PopupMenu.h"

#include "common/text/StringFormat.h"
#include "common/text/TimeText.h"
#include "common/text/qt/QtText.h"
#include "common/wire/CorvletECatch.h"
#include "console/devicewnd/CVECatchDetailTxtWnd.h"
#include "console/devicewnd/DiagRowsModel.h"
#include "console/devicewnd/ECatchDetail.h"
#include "console/devicewnd/ItemMenu.h"
#include "console/devicewnd/KeyedRowsModel.h"
#include "console/devicewnd/RecordPageQuery.h"
#include "console/model/XBox.h"
#include "console/platform/KMsgReplyHandler.h"

#include <QItemSelectionModel>
#include <QMenu>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace qvconsole {

CBoxFormECatch::CBoxFormECatch(CBoxDoc& doc, QWidget* parent) : CBoxForm(doc, parent)
{
    m_pModel = new CKeyedRowsModel({{"接收时间", 180, EColumnText::StampMs}, {"类型", 50}, {"信息", 320}, {"扩展参数", 360}}, this);
    m_pList = m_pModel->MakeView(this, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pList);
    connect(m_pList, &QTableView::customContextMenuRequested, this, [this](const QPoint& pos) {
        qvui::RightClickRow(*m_pList, pos);
        RunCommandMenu(BuildContextMenu(), [this](int id) { OnCommand(id); });
    });
    m_pDetail = new CCVECatchDetailTxtWnd(this);
    m_pDetail->hide();
}

CBoxFormECatch::~CBoxFormECatch() = default;

void CBoxFormECatch::OnCommand(int id)
{
    switch (id) {
    case kIdQuery: Query(); break;
    case kIdDetail: ShowDetail(); break;
    case kIdClear: ClearRows(); break;
    default: break;
    }
}

void CBoxFormECatch::Query()
{
    SendRecordQuery(*this, qvwire::KMSG_FETCH_ECATCH_RECORD, 0, 0, true);
}

void CBoxFormECatch::OnBoxData(qvsys::WPARAM wParam, qvsys::LPARAM)
{
    if (wParam != static_cast<qvsys::WPARAM>(BOXPAGE_ECATCH))
        return;
    // The box's list is taken as a whole each time, so rows left from the last reply would appear
    // twice.
    ClearRows();
    for (const auto& record : Box().m_lstECatch)
        if (record)
            AddRecordRow(*record);
}

// Copies the record, then adds a row under the same id. The oldest row goes before the new one is
// added, which keeps the table at 1024 rows at most.
void CBoxFormECatch::AddRecordRow(const qvwire::CCorvletECatch& record)
{
    const std::uint64_t id = m_nNextId++;
    m_copies.push_back({id, std::make_unique<qvwire::CCorvletECatch>(record)});
    if (m_pModel->Count() >= kMaxRows)
        m_pModel->RemoveFirst();
    m_pModel->Append({qvtext::TimeToTextMs(record.m_nTime, 0), qvtext::FormatStdString("%d", record.m_nType),
                      record.m_strInfo, record.m_strExtra},
                     id);
    m_pList->scrollToBottom();
    // The limit for copies is higher than that for rows, so a listed row still has its copy. After
    // ids 1 to 1035 the rows hold 12 to 1035 and the copies 2 to 1035.
    while (m_copies.size() > kMaxCopies)
        m_copies.pop_front();
}

const qvwire::CCorvletECatch* CBoxFormECatch::FindCopy(std::uint64_t id) const
{
    // The binary search needs ascending ids, which holds because copies are added at the back with
    // growing ids and removed at the front.
    auto it = std::lower_bound(m_copies.begin(), m_copies.end(), id,
                               [](const TCopy& c, std::uint64_t v) { return c.id < v; });
    return it != m_copies.end() && it->id == id ? it->record.get() : nullptr;
}

QMenu* CBoxFormECatch::BuildContextMenu()
{
    // Stored when the menu is built, so ShowDetail acts on the row that was selected then.
    m_nSelected = FirstSelectedRow(*m_pList);
    QMenu* menu = MakeItemMenu(this, {{kIdQuery, "查询"}, {0, ""}});
    if (m_nSelected >= 0)
        AddMenuItems(*menu, {{kIdDetail, "详情"}, {0, ""}});
    AddMenuItems(*menu, {{kIdClear, "清空"}});
    return menu;
}

// A negative row only clears the selection.
void CBoxFormECatch::SelectRow(int row)
{
    m_pList->selectionModel()->clearSelection();
    if (row >= 0)
        m_pList->selectRow(row);
}

void CBoxFormECatch::ShowDetail()
{
    // Ids start at 1, so a key of 0 finds no copy and nothing is shown.
    if (const qvwire::CCorvletECatch* record = FindCopy(m_pModel->Key(m_nSelected)))
        m_pDetail->ShowText(FormatECatchDetail(*record));
}

// m_nNextId is not reset, so an id from before the clearing can't match a later copy.
void CBoxFormECatch::ClearRows()
{
    m_pModel->Clear();
    m_copies.clear();
    m_nSelected = -1;
}

} // namespace qvconsole
