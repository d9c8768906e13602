/*
 * Shows a gateway's app events in a table and keeps a full copy of each listed event beside it. A
 * confirmed query sends a request over the link; the answer is not handled here but arrives later
 * through OnBoxData, which rebuilds table and copies from the events held by the box. A right
 * click remembers a row in m_nSelected, and the menu command then works on that row. The detail
 * view finds its event among the copies, while the export writes the cells as the table shows
 * them.
 */
#include "console/devicewnd/BoxFormAPE.h"

#include "common/text/StringFormat.h"
#include "common/text/TextCase.h"
#include "common/text/TimeText.h"
#include "common/text/qt/QtText.h"
#include "console/devicewnd/CVEventDetailDlg.h"
#include "console/devicewnd/CVEventQueryDlg.h"
#include "console/devicewnd/ItemMenu.h"
#include "console/devicewnd/RecordRowsModel.h"
#include "console/model/ConsoleServices.h"
#include "console/model/XBox.h"
#include "console/platform/KMsgReplyHandler.h"
#include "console/platform/RMClientWnd.h"

#include <QApplication>
#include <QFileDialog>
#include <QMenu>
#include <QTableView>
#include <QVBoxLayout>

#include <cstdlib>
#include <fstream>

namespace qvconsole {

namespace {

std::string Text(const qvwire::TCountedStr& s)
{
    return s.c_str();
}

} // namespace

CBoxFormAPE::CBoxFormAPE(CBoxDoc& doc, QWidget* parent) : CBoxForm(doc, parent)
{
    // The column order is a contract: MakeRow fills its cells in this order, ShowDetail reads the
    // UID back from column 1, and AppEventExportTxt repeats the titles and the count of nine.
    m_pModel = new CRecordRowsModel({{"时间", 220, EColumnText::StampMs},
                                     {"UID", 40},
                                     {"分类", 60},
                                     {"源", 100},
                                     {"原因", 60},
                                     {"标签", 160},
                                     {"级别", 64},
                                     {"状态", 64},
                                     {"内容", 500}},
                                    this);
    m_pList = m_pModel->MakeView(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pList);
    connect(m_pList, &QWidget::customContextMenuRequested, this, &CBoxFormAPE::OnRClickList);
}

CBoxFormAPE::~CBoxFormAPE() = default;

TRecordRow CBoxFormAPE::MakeRow(const qvwire::TAppEvent& e)
{
    TRecordRow row;
    row.cells = {qvtext::TimeToTextMs(e.timeSec, e.timeMs),
                 qvtext::FormatStdString("%u", static_cast<unsigned>(e.uid)),
                 qvtext::FormatStdString("%d", e.sourceModule),
                 Text(e.source),
                 Text(e.sourceReason),
                 Text(e.tagDesc) + " [" + Text(e.tagName) + "]",
                 qvtext::FormatStdString("%d", e.level),
                 qvtext::FormatStdString("%d", e.stateCode),
                 Text(e.content)};
    // Whole seconds without the milliseconds; ShowDetail compares this value with timeSec to find
    // the event again.
    row.data = e.timeSec;
    return row;
}

QMenu* CBoxFormAPE::BuildContextMenu()
{
    // The scroll entry names what a click will do, so it reads as "stop" while scrolling is on.
    QMenu* menu = MakeItemMenu(this, {{kIdQuery, "查询"},
                                      {0, ""},
                                      {kIdClear, "清空"},
                                      {kIdToggleScroll, m_bScroll ? "停止滚动" : "自动滚动"},
                                      {0, ""},
                                      {kIdExport, "导出到文本文件"}});
    // The detail entry needs a row, so m_nSelected must be set before the menu is built, as
    // OnRClickList does.
    if (m_nSelected >= 0)
        AddMenuItems(*menu, {{0, ""}, {kIdDetail, "记录详情"}});
    return menu;
}

void CBoxFormAPE::OnRClickList(const QPoint& pos)
{
    m_nSelected = RightClickFirstRow(*m_pList, pos);
    RunCommandMenu(BuildContextMenu(), [this](int id) { OnCommand(id); });
}

void CBoxFormAPE::OnCommand(int id)
{
    switch (id) {
    case kIdQuery: Query(); break;
    case kIdClear: ClearRows(); break;
    case kIdToggleScroll: ToggleScroll(); break;
    case kIdDetail: ShowDetail(); break;
    case kIdExport: ExportText(); break;
    default: break;
    }
}

void CBoxFormAPE::Query()
{
    if (!ConnectedLink())
        return;
    CCVEventQueryDlg dlg(this);
    // A runner that has been set answers in place of the modal dialog, but must fill the same dlg,
    // since the range is read from it below.
    const int result = m_runQuery ? m_runQuery(dlg) : dlg.exec();
    if (result != QDialog::Accepted)
        return;
    // The dialog ran modally: the link may have gone in the meantime.
    if (CRMClientWnd* link = ConnectedLink())
        link->SendKMsg(Box().m_strSN, 0, 0, {}, KMSG_APP_EVENTS, dlg.m_nFrom, dlg.m_nTo, {}, nullptr, 0);
}

void CBoxFormAPE::ClearRows()
{
    // Rows and copies are dropped together; a row without its copy could not be shown in detail.
    m_lstCopies.clear();
    m_pModel->Clear();
}

void CBoxFormAPE::OnBoxData(qvsys::WPARAM, qvsys::LPARAM lParam)
{
    if (lParam != 0)
        return;
    ClearRows();
    const auto& events = Box().m_lstAppEvents;
    // Skips from the front so that the last kMaxRows events remain: with 5000 events skip is 904
    // and indexes 904 to 4999 are listed; with 4096 or fewer it is 0.
    const std::size_t skip = events.size() > kMaxRows ? events.size() - kMaxRows : 0;
    std::vector<TRecordRow> rows;
    rows.reserve(events.size() - skip);
    for (std::size_t i = skip; i < events.size(); ++i) {
        rows.push_back(MakeRow(events[i]));
        // Details are served from this copy, so they still match the table when the box's own list
        // changes before the next rebuild.
        m_lstCopies.push_back(events[i]);
    }
    m_pModel->Append(std::move(rows), kMaxRows);
    // The flag is read at each rebuild, so toggling it does not move the list by itself.
    if (m_bScroll && m_pModel->Count() > 0)
        m_pList->scrollToBottom();
}

void CBoxFormAPE::ShowDetail()
{
    // m_nSelected is not reset when rows are cleared or rebuilt, so it may lie past the end by
    // now.
    if (m_nSelected < 0 || m_nSelected >= m_pModel->Count())
        return;
    const std::string& uidText = m_pModel->Cell(m_nSelected, 1);
    // The cell was printed with %u from the same 32-bit value, so parsing it in base 10 gives the
    // UID back exactly.
    const auto uid = static_cast<std::uint32_t>(std::strtoul(uidText.c_str(), nullptr, 10));
    const std::int64_t time = m_pModel->Row(m_nSelected).data;
    for (const auto& event : m_lstCopies) {
        // UID and second together identify the event; if several copies share both, the first one
        // in list order is shown.
        if (static_cast<std::uint32_t>(event.uid) == uid && event.timeSec == time) {
            // Created on first use, then kept and filled anew for each later event.
            if (!m_pDetailDlg)
                m_pDetailDlg = std::make_unique<CCVEventDetailDlg>();
            m_pDetailDlg->ShowEvent(event);
            m_pDetailDlg->show();
            return;
        }
    }
    // Reached when no copy matches the row, which means that table and copies no longer agree.
    Services().WriteCommLog("界面操作", "出现未知的错误!", true);
}

std::filesystem::path CBoxFormAPE::ChoosePath()
{
    // A chooser that has been set replaces the save dialog entirely, including its name filter and
    // default suffix.
    if (m_chooser)
        return m_chooser();
    QFileDialog dialog(this);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(qvtext::GbkToQString("数据文件(*.txt)"));
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return std::filesystem::path(dialog.selectedFiles().first().toStdString());
}

void CBoxFormAPE::ExportText()
{
    std::filesystem::path path = ChoosePath();
    if (path.empty())
        return;
    const std::string name = path.filename().string();
    // The length test comes first because the suffix pointer would otherwise start before the
    // name. "log" becomes "log.txt", "a.csv" becomes "a.csv.txt", and "a.TXT" stays as it is.
    if (name.size() < 4 || qvtext::CompareNoCase(name.c_str() + name.size() - 4, ".txt") != 0)
        path += ".txt";
    // Override cursors form a stack, so this call needs exactly one matching restore; a return
    // added in between would leave the wait cursor on.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    AppEventExportTxt(path, *m_pModel); // a file that cannot be created is not reported
    QApplication::restoreOverrideCursor();
}

bool CBoxFormAPE::AppEventExportTxt(const std::filesystem::path& path, const CRecordRowsModel& rows)
{
    // Binary mode keeps the written CR LF pairs as they are; text mode on Windows would add
    // another CR to each.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    std::string text = "时间,UID,分类,源,原因,标签,级别,状态,内容\r\n";
    for (int r = 0; r < rows.Count(); ++r)
        for (int c = 0; c < 9; ++c)
            text += rows.Cell(r, c) + (c < 8 ? "," : "\r\n");
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing flushes the buffer, so the check after it also catches a write that fails late, such
    // as on a full disk.
    out.close();
    return !out.fail();
}

} // namespace qvconsole
