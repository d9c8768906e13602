/*
 * Lists forwarding objects with their run parameters and lets the user pause or resume one of
 * them. OnBoxData rebuilds the table from the box, with an object row followed by its item rows.
 * Opening the menu remembers a row, and PauseObject later takes the object's name from that row,
 * so the two steps must see the same table. The clipboard and row-text helpers here also serve the
 * diagnostics view.
 */
#include "console/devicewnd/BoxFormDXInfo.h"
#include "common/ui/PopupMenu.h"

#include "common/text/StringFormat.h"
#include "common/text/TextCase.h"
#include "common/text/qt/QtText.h"
#include "common/wire/BinArchive.h"
#include "console/devicewnd/DiagRowsModel.h"
#include "console/devicewnd/ItemMenu.h"
#include "console/model/XBox.h"
#include "console/platform/KMsgReplyHandler.h"
#include "console/platform/RMClientWnd.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QTableView>
#include <QVBoxLayout>

#include <memory>

namespace qvconsole {

namespace {
// Capacity of the whole pause body, so it also limits how long an object name can be.
constexpr int kPauseBufferSize = 4096;
constexpr std::int32_t kPauseLead = 10; // fixed by the gateway
} // namespace

void CopyTextToClipboard(QWidget*, const std::string& text)
{
    if (QClipboard* clip = QGuiApplication::clipboard())
        clip->setText(qvtext::GbkToQString(text));
}

std::string RowsText(const CDiagRowsModel& model, const std::vector<int>& rows)
{
    std::string text;
    const int columns = model.columnCount();
    for (int row : rows) {
        for (int c = 0; c < columns; ++c) {
            // The tab goes before every cell but the first, so a row of "a", "b", "c" gives "a",
            // tab, "b", tab, "c" and then CR LF, with no trailing tab.
            if (c > 0)
                text += '\t';
            text += model.Cell(row, c);
        }
        text += "\r\n";
    }
    return text;
}

CBoxFormDXInfo::CBoxFormDXInfo(CBoxDoc& doc, QWidget* parent) : CBoxForm(doc, parent)
{
    m_pModel = new CDiagRowsModel({{"对象", 200}, {"键值", 120}, {"内容", 260}, {"描述", 320}}, this);
    m_pList = m_pModel->MakeView(this, true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pList);
    connect(m_pList, &QWidget::customContextMenuRequested, this, &CBoxFormDXInfo::OnRClickList);
}

void CBoxFormDXInfo::OnBoxData(qvsys::WPARAM, qvsys::LPARAM)
{
    // The index belongs to the old rows. Kept across a rebuild, it could point at another object,
    // and a pause chosen from a menu still open would hit the wrong one.
    m_nSelected = -1;
    std::vector<CDiagRowsModel::Row> rows;
    for (const auto& rec : Box().m_lstDxInfo) {
        rows.push_back({rec.m_strObject, "", rec.m_strContent,
                        qvtext::FormatStdString("使能:%d 端口类型:%d", rec.m_nEnable, rec.m_nPortType)});
        // The empty first cell is more than layout: BuildContextMenu and PauseObject take it as
        // the sign that the row is not an object.
        for (const auto& item : rec.m_items)
            rows.push_back({"", item.m_strKey, item.m_strValue, item.m_strDesc});
    }
    m_pModel->SetRows(std::move(rows));
}

void CBoxFormDXInfo::Refresh()
{
    if (CRMClientWnd* link = ConnectedLink())
        link->SendKMsg(Box().m_strSN, 0, 0, {}, qvwire::KMSG_FETCH_DX_INFO, 1, 0, {}, nullptr, 0);
}

std::int32_t CBoxFormDXInfo::PauseSeconds(int id)
{
    // Zero is a valid answer meaning resume, so an unknown id needs the separate value -1.
    switch (id) {
    case kIdPause10: return 600;
    case kIdPause30: return 1800;
    case kIdPause60: return 3600;
    case kIdResume: return 0;
    default: return -1;
    }
}

std::string CBoxFormDXInfo::PauseBody(std::int32_t seconds, const std::string& object)
{
    qvwire::CBinArchive ar(kPauseBufferSize);
    // The order of the four writes is the message layout and must not change. A 30-minute pause of
    // "A" is written as 10, 1800, "A" and an empty text.
    ar.WriteInt32(kPauseLead);
    ar.WriteInt32(seconds);
    ar.WriteString(object);
    ar.WriteString({});
    // A name that does not fit the buffer is not sent cut.
    return ar.HasOverflow() ? std::string() : std::string(ar.Payload());
}

void CBoxFormDXInfo::PauseObject(int id)
{
    const std::int32_t seconds = PauseSeconds(id);
    // OnCommand sends every id it does not know here, so ids that are no pause command end at this
    // point.
    if (seconds < 0)
        return;
    // After a rebuild m_nSelected is -1, so this relies on Cell giving an empty text for a row
    // that does not exist. Item rows stop at the same test.
    const std::string object = qvtext::TrimStdString(m_pModel->Cell(m_nSelected, 0));
    if (object.empty())
        return;
    CRMClientWnd* link = ConnectedLink();
    if (!link)
        return;
    const std::string body = PauseBody(seconds, object);
    // PauseBody returns an empty string on overflow; a body that fits is never empty because it
    // starts with two integers.
    if (body.empty())
        return;
    link->SendKMsg(Box().m_strSN, 0, 0, {}, KMSG_BOX_PAUSE, 0, 0, {}, body.data(),
                   static_cast<std::int32_t>(body.size()));
}

void CBoxFormDXInfo::OnCommand(int id)
{
    if (id == kIdRefresh)
        Refresh();
    else if (id == kIdCopyRows)
        CopySelectedRows();
    else
        PauseObject(id);
}

QMenu* CBoxFormDXInfo::BuildContextMenu()
{
    // Must come before the test below, which decides by this row whether the pause entries appear.
    // With several rows selected, the first one counts.
    m_nSelected = FirstSelectedRow(*m_pList);
    QMenu* menu = MakeItemMenu(this, {{kIdRefresh, "刷新"}});
    if (!m_pModel->Cell(m_nSelected, 0).empty())
        AddMenuItems(*menu, {{0, ""},
                             {kIdPause10, "暂停运行 10分钟"},
                             {kIdPause30, "暂停运行 30分钟"},
                             {kIdPause60, "暂停运行 60分钟"},
                             {0, ""},
                             {kIdResume, "恢复运行"}});
    AddMenuItems(*menu, {{0, ""}, {kIdCopyRows, "复制选中行"}});
    return menu;
}

void CBoxFormDXInfo::OnRClickList(const QPoint& pos)
{
    qvui::RightClickRow(*m_pList, pos);
    RunCommandMenu(BuildContextMenu(), [this](int id) { OnCommand(id); });
}

std::string CBoxFormDXInfo::SelectedRowsText() const
{
    return RowsText(*m_pModel, SelectedRows(*m_pList));
}

void CBoxFormDXInfo::CopySelectedRows()
{
    CopyTextToClipboard(this, SelectedRowsText());
}

} // namespace qvconsole
