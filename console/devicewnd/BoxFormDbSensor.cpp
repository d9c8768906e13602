/*
 * Shows the box's sensor list one page at a time in a table and runs the commands of its context
 * menu. ComputePaging derives the page count, ShowPage stores the zero-based page, and FillPage
 * hands the model pointers to that slice of the box's list, so paging is redone when the list or
 * the page size changes. A right click stores one row in m_nSelRow, which the menu and the
 * commands turn into a sensor through SelectedPoint. Box notices come in through OnMessage and are
 * sorted in OnBoxData, while a timer refreshes the shown values. The model's pointers belong to
 * the box, so LetGoOfBox must run before the box goes away.
 */
#include "console/devicewnd/BoxFormDbSensor.h"
#include "common/ui/ColumnFit.h"
#include "common/ui/PopupMenu.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>

#include "common/sys/MessageBox.h"
#include "common/text/StringFormat.h"
#include "common/text/TextCase.h"
#include "common/text/TimeText.h"
#include "common/text/qt/QtText.h"
#include "common/wire/BinArchive.h"
#include "common/wire/KMsgEnvelope.h"
#include "console/model/CsvExport.h"
#include "console/devicewnd/BoxDoc.h"
#include "console/devicewnd/BoxFindSensorWnd.h"
#include "console/devicewnd/BoxFormDbInfo.h"
#include "console/devicewnd/BoxSnapshotWnd.h"
#include "console/devicewnd/BoxTabView.h"
#include "console/devicewnd/DbPointModel.h"
#include "console/devicewnd/ReportRowsModel.h"
#include "console/devicewnd/HistoryReply.h"
#include "console/devicewnd/KVCurveCtrl.h"
#include "console/devicewnd/SensorHDQueryDlg.h"
#include "console/devicewnd/SensorText.h"
#include "console/devicewnd/XTagFODDlg.h"
#include "console/model/XBox.h"
#include "console/model/XDb.h"

namespace qvconsole {

using qvtext::GbkToQString;

namespace {

// A number as the edits read it: leading digits, 0 for none, clamped to int.
int EditNumber(const std::string& text)
{
    // strtoll stops at the first character that is not a digit and saturates on overflow, so
    // "12ab" gives 12 and "99999999999" ends as INT_MAX. A minus sign is accepted, so callers have
    // to bound the result from below as well.
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

QPushButton* Button(const char* gbk, QWidget* parent)
{
    return new QPushButton(GbkToQString(gbk), parent);
}

} // namespace

CBoxFormDbSensor::CBoxFormDbSensor(CBoxDoc& doc, QWidget* parent)
    : QWidget(parent), m_doc(doc), m_pModel(new CDbPointModel(this)),
      m_pList(new QTableView(this)), m_pPageEdit(new QLineEdit(this)),
      m_pRowsEdit(new QLineEdit(this)), m_pPageLabel(new QLabel(this))
{
    // The model is attached before the widths are set, because a view without columns has nothing
    // to size.
    SetLongListView(*m_pList, m_pModel);
    for (int c = 0; c < CDbPointModel::kColumnCount; ++c)
        m_pList->setColumnWidth(c, CDbPointModel::kColumnWidths[c]);
    // Comes after the loop, which would otherwise overwrite the width fitted here to a sample
    // timestamp.
    qvui::FitColumnToText(*m_pList, CDbPointModel::kColTime, qvtext::GbkToQString(qvtext::TimeToTextMs(0, 0)));
    // Qt emits customContextMenuRequested only under this policy; without it the handler below
    // would never run.
    m_pList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_pList, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { OnContextMenu(pos); });

    auto* prev = Button("前一页", this);
    auto* next = Button("后一页", this);
    auto* jump = Button("跳", this);
    auto* set = Button("设置", this);
    connect(prev, &QPushButton::clicked, this, [this] { OnPrevPage(); });
    connect(next, &QPushButton::clicked, this, [this] { OnNextPage(); });
    connect(jump, &QPushButton::clicked, this, [this] { OnJump(); });
    connect(set, &QPushButton::clicked, this, [this] { OnSetRows(); });
    m_pPageEdit->setMaximumWidth(80);
    m_pRowsEdit->setMaximumWidth(80);

    auto* bar = new QHBoxLayout;
    bar->addWidget(prev);
    bar->addWidget(next);
    bar->addWidget(m_pPageEdit);
    bar->addWidget(jump);
    bar->addWidget(m_pRowsEdit);
    bar->addWidget(set);
    bar->addWidget(m_pPageLabel, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pList, 1);
    layout->addLayout(bar);

    m_pRowsEdit->setText(QString::number(m_nRowsPerPage));
    // The page count has to be known before ShowPage, because FillPage writes it into the label.
    ComputePaging();
    ShowPage(0);
    SetTimer(kValueTimer, kValueMs);
}

// Nothing is released by hand: the controls and the model were made with this widget as parent,
// and Qt deletes children with their parent.
CBoxFormDbSensor::~CBoxFormDbSensor() = default;

// Dereferences m_pBox unchecked, so the document must have a box. OnMessage tests for one before
// it lets a notice through.
CXBox& CBoxFormDbSensor::Box() const
{
    return *m_doc.m_pBox;
}

// Rounds up, so a partly filled last page counts: 2500 sensors at 1000 rows give (2500 + 999) /
// 1000 = 3 pages. An empty list gives 0 pages. The divisor is never zero, as OnSetRows keeps it at
// kMinRows or more.
void CBoxFormDbSensor::ComputePaging()
{
    const auto count = static_cast<long long>(Box().m_lstSensors.size());
    m_nPageCount = static_cast<int>((count + m_nRowsPerPage - 1) / m_nRowsPerPage);
}

// Takes a zero-based page. A negative one becomes 0, which OnJump relies on when there are no
// pages; one past the end is not cut back and shows an empty table.
void CBoxFormDbSensor::ShowPage(int page)
{
    m_nPage = std::max(0, page);
    FillPage();
}

void CBoxFormDbSensor::FillPage()
{
    // The label counts from 1 while m_nPage counts from 0, so an empty list reads as page 1 of 0.
    m_pPageLabel->setText(GbkToQString(
        qvtext::FormatStdString("第%d页 共%d页", m_nPage + 1, m_nPageCount)));
    const auto& all = Box().m_lstSensors;
    // Widened before the multiplication so that the product is not computed in int. With 2500
    // sensors and 1000 rows, page 2 starts at 2000 and ends at min(2500, 3000) = 2500, which
    // leaves 500 rows.
    const std::size_t first = static_cast<std::size_t>(m_nPage) * m_nRowsPerPage;
    std::vector<CXSensor*> rows;
    if (first < all.size()) {
        const std::size_t last = std::min(all.size(), first + m_nRowsPerPage);
        rows.assign(all.begin() + static_cast<std::ptrdiff_t>(first),
                    all.begin() + static_cast<std::ptrdiff_t>(last));
    }
    m_pModel->SetPoints(std::move(rows));
    // The remembered row was an index into the previous rows and would now name a different
    // sensor.
    m_nSelRow = -1;
}

void CBoxFormDbSensor::OnPrevPage()
{
    if (m_nPage > 0)
        ShowPage(m_nPage - 1);
}

void CBoxFormDbSensor::OnNextPage()
{
    // The last valid index is the page count minus one. With no pages the test is 1 < 0, so the
    // button does nothing.
    if (m_nPage + 1 < m_nPageCount)
        ShowPage(m_nPage + 1);
}

// Reads a page number counted from 1, bounds it to the existing pages and writes the used value
// back into the edit. With 3 pages, "9" becomes 3 and shows index 2, while an empty edit becomes
// 1.
void CBoxFormDbSensor::OnJump()
{
    int page = EditNumber(PageEditText());
    if (page <= 0)
        page = 1;
    // Checked after the lower bound, so an empty list ends with page 0; ShowPage then gets -1 and
    // raises it to 0.
    if (page > m_nPageCount)
        page = m_nPageCount;
    m_pPageEdit->setText(QString::number(page));
    ShowPage(page - 1);
}

// Empty or small input becomes 64 and large input 20000, and the edit shows what was applied. The
// view returns to the first page because an old page index covers other sensors under the new
// size.
void CBoxFormDbSensor::OnSetRows()
{
    const int rows = std::clamp(EditNumber(RowsEditText()), kMinRows, kMaxRows);
    m_pRowsEdit->setText(QString::number(rows));
    m_nRowsPerPage = rows;
    ComputePaging();
    ShowPage(0);
}

void CBoxFormDbSensor::SetPageEditText(const std::string& gbk) { m_pPageEdit->setText(GbkToQString(gbk)); }
void CBoxFormDbSensor::SetRowsEditText(const std::string& gbk) { m_pRowsEdit->setText(GbkToQString(gbk)); }
std::string CBoxFormDbSensor::PageEditText() const { return qvtext::QStringToGbk(m_pPageEdit->text()); }
std::string CBoxFormDbSensor::RowsEditText() const { return qvtext::QStringToGbk(m_pRowsEdit->text()); }
std::string CBoxFormDbSensor::PageLabelText() const { return qvtext::QStringToGbk(m_pPageLabel->text()); }

// Keeps the smallest selected row, since the selection model promises no order: rows 7, 3 and 5
// give 3. Without a selection the result is -1.
void CBoxFormDbSensor::TakeSelectedRow()
{
    m_nSelRow = -1;
    const auto rows = m_pList->selectionModel()->selectedRows();
    for (const QModelIndex& i : rows)
        m_nSelRow = m_nSelRow < 0 ? i.row() : std::min(m_nSelRow, i.row());
}

// m_nSelRow can be -1 here, and each caller tests the result for null before using it.
CXSensor* CBoxFormDbSensor::SelectedPoint() const
{
    return m_pModel->Point(m_nSelRow);
}

// A default-made entry has id 0 and so acts as a separator. The commands that need a sensor are
// offered only while a row is selected.
std::vector<CBoxFormDbSensor::TMenuItem> CBoxFormDbSensor::MenuItems() const
{
    std::vector<TMenuItem> items{{kCmdRefresh, "刷新"}};
    if (SelectedPoint()) {
        items.push_back({});
        items.push_back({kCmdWrite, "下置数据"});
        items.push_back({});
        items.push_back({kCmdQuery, "数据检索"});
        items.push_back({});
        items.push_back({kCmdCopy, "复制"});
    }
    items.push_back({});
    items.push_back({kCmdSnapshot, "搜索测点 弹出快照窗口"});
    items.push_back({kCmdFindInPage, "搜索测点 页面高亮定位"});
    items.push_back({});
    items.push_back({kCmdExport, "导出测点"});
    return items;
}

void CBoxFormDbSensor::OnContextMenu(const QPoint& pos)
{
    // The click settles the selection first; TakeSelectedRow then reads it, and MenuItems depends
    // on that row.
    qvui::RightClickRow(*m_pList, pos);
    TakeSelectedRow();
    auto menu = std::make_unique<QMenu>(this);
    for (const TMenuItem& item : MenuItems()) {
        if (item.id == 0) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(GbkToQString(item.text));
        action->setData(item.id);
        action->setEnabled(item.enabled);
    }
    // The chosen action carries its command id in its data. A null result means that nothing was
    // chosen.
    if (QAction* chosen = qvui::RunPopupMenu(std::move(menu), m_pList->viewport()->mapToGlobal(pos)))
        OnCommand(chosen->data().toInt());
}

void CBoxFormDbSensor::OnCommand(int id)
{
    switch (id) {
    case kCmdRefresh:
        // The next tick of the window fetches the real-time values again.
        Box().m_tmNewestValue = 0;
        if (m_doc.m_pTabView)
            m_doc.m_pTabView->m_tRtFetched = 0;
        break;
    case kCmdWrite:
        if (CXSensor* p = SelectedPoint()) {
            m_pLastPoint = p;
            // One dialog serves all sensors: it is made on the first write, and ShowFor points it
            // at the current one each time.
            if (!m_pWriteDlg)
                m_pWriteDlg = new CXTagFODDlg(Box(), p, this);
            m_pWriteDlg->ShowFor(p);
        }
        break;
    case kCmdQuery:
        if (CXSensor* p = SelectedPoint()) {
            // Made on first use, a child of this page: it lives as long as the page.
            auto* dlg = findChild<CSensorHDQueryDlg*>(QString(), Qt::FindDirectChildrenOnly);
            if (!dlg)
                dlg = new CSensorHDQueryDlg(Box(), this);
            dlg->SetSensor(p);
            dlg->show();
            dlg->raise();
            dlg->Chart()->SetCaption(qvtext::FormatStdString("%s %s", p->m_strName.c_str(), p->m_strDesc.c_str()));
        }
        break;
    case kCmdSnapshot:
        if (!m_pSnapshotWnd)
            m_pSnapshotWnd = new CBoxSnapshotWnd(Box(), this);
        m_pSnapshotWnd->Open();
        break;
    case kCmdFindInPage:
        // The window gets only a callback; the search itself runs here on the page's own rows.
        if (!m_pFindWnd)
            m_pFindWnd = new CBoxFindSensorWnd([this](const std::string& t) { FindInPage(t); }, this);
        m_pFindWnd->show();
        m_pFindWnd->raise();
        break;
    case kCmdExport:
        ExportCsv();
        break;
    case kCmdCopy:
        CopySelected();
        break;
    default:
        break;
    }
}

// Lowers both the text and each name before comparing, so "pump" finds "Pump01". Only the rows now
// in the model are searched, and an empty text matches each of them.
void CBoxFormDbSensor::FindInPage(const std::string& text)
{
    std::string needle = text;
    qvtext::StdStringToLower(needle);
    QItemSelectionModel* sel = m_pList->selectionModel();
    int first = -1;
    for (int row = 0; row < m_pModel->rowCount(); ++row) {
        std::string name = m_pModel->Point(row)->m_strName;
        qvtext::StdStringToLower(name);
        if (name.find(needle) == std::string::npos)
            continue;
        const QModelIndex index = m_pModel->index(row, 0);
        sel->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        if (first < 0) {
            first = row;
            // NoUpdate moves the current row without touching the selection, which would otherwise
            // lose the rows selected earlier.
            sel->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
            m_pList->scrollTo(index);
        }
    }
}

// A chooser that has been set replaces the dialog entirely. A cancelled dialog gives an empty
// path, which ExportCsv takes as a silent stop.
std::filesystem::path CBoxFormDbSensor::ChooseCsvPath()
{
    if (m_chooser)
        return m_chooser();
    QFileDialog dialog(this);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(GbkToQString("CSV文件(*.csv)"));
    dialog.setOption(QFileDialog::ReadOnly, false);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return std::filesystem::path(dialog.selectedFiles().first().toStdString());
}

void CBoxFormDbSensor::ExportCsv()
{
    const std::filesystem::path chosen = ChooseCsvPath();
    if (chosen.empty())
        return;
    // The writer gets the whole box, not the rows of the current page.
    if (!WriteSensorListCsv(Box(), CsvExportPath(chosen)))
        qvsys::QvMessageBox("文件创建失败!", "提示", qvsys::MB_OK, this);
}

void CBoxFormDbSensor::CopySelected()
{
    if (CXSensor* p = SelectedPoint())
        CopyGbkToClipboard(SensorCopyText(Box(), *p), this);
}

void CBoxFormDbSensor::OnBoxData(qvsys::WPARAM wParam, qvsys::LPARAM lParam)
{
    switch (wParam) {
    case 6: {
        // History data replies go to the query window when they echo its point; every
        // reply is freed afterwards, used or not.
        auto* dlg = findChild<CSensorHDQueryDlg*>(QString(), Qt::FindDirectChildrenOnly);
        for (const auto& reply : Box().m_lstHistReplies) {
            // The echoed name is read first and moves the archive on, so ReadHistoryReply
            // continues from there with the same archive. The && order matters: pointName is
            // filled before it is compared, and the dialog and its sensor are tested before use.
            qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, reply->m_data.data(),
                                   static_cast<int>(reply->m_data.size()));
            std::string pointName;
            if (ReadHistoryReplyEcho(ar, pointName) && dlg && dlg->Sensor() &&
                qvtext::CompareNoCase(pointName.c_str(), dlg->Sensor()->m_strName.c_str()) == 0)
                dlg->ReadHistoryReply(ar);
        }
        Box().m_lstHistReplies.clear();
        break;
    }
    case CXTagFODDlg::kPageValueWrite:
        // lParam holds a sensor handle. A notice for another sensor than the one in the dialog is
        // dropped.
        if (m_pWriteDlg && m_pWriteDlg->Sensor() && lParam == m_pWriteDlg->Sensor()->m_nHandle)
            m_pWriteDlg->Post(WM_BOX_DATA, wParam, lParam);
        break;
    default:
        // Other codes rebuild the paging from the box's list, go back to the first page and drop
        // snapshot results taken from the earlier list.
        ComputePaging();
        ShowPage(0);
        if (m_pSnapshotWnd)
            m_pSnapshotWnd->ClearResults();
        break;
    }
}

// Stops the timer before emptying the model, so that no refresh follows; the model then holds no
// pointers into the box.
void CBoxFormDbSensor::LetGoOfBox()
{
    KillAllTimers();
    m_pModel->SetPoints({});
}

// OnBoxData uses Box() freely, so notices that arrive while the document has no box are ignored
// here.
void CBoxFormDbSensor::OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam)
{
    if (code == WM_BOX_DATA && m_doc.m_pBox)
        OnBoxData(wParam, lParam);
}

void CBoxFormDbSensor::OnTimer(std::uint32_t timerId)
{
    // A hidden page skips the refresh and catches up on the first tick after it is shown.
    if (timerId == kValueTimer && isVisible())
        m_pModel->RefreshValues();
}

} // namespace qvconsole
