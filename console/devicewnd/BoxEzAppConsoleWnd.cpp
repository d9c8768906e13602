/*
 * Shows an application's tables, variables and events from the records in TEzApp, and asks the
 * gateway for fresh ones. A command only sends a request and returns. Rows change when WM_BOX_DATA
 * arrives later, and its wParam says which part of the records to read again. The variable rows
 * and m_rowTags are filled together, so a row number leads back to its variable. Since the records
 * can be replaced while the window is up, tables and variables are looked up again before each
 * use.
 */
#include "console/devicewnd/BoxEzAppConsoleWnd.h"

#include "common/sys/MessageBox.h"
#include "common/text/StringFormat.h"
#include "common/text/TimeText.h"
#include "common/text/qt/QtText.h"
#include "common/ui/PopupMenu.h"
#include "common/wire/BinArchive.h"
#include "console/devicewnd/BoxEzAppTagSetWnd.h"
#include "console/devicewnd/EzApp.h"
#include "console/devicewnd/EzAppRequest.h"
#include "console/devicewnd/ItemMenu.h"
#include "console/devicewnd/TextRowsModel.h"
#include "console/model/XBox.h"
#include "console/model/XDb.h"
#include "console/platform/KMsgReplyHandler.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QTableView>

#include <algorithm>
#include <memory>

namespace qvconsole {

namespace {
// Capacity given to the archive of requests that carry at most a table name; the manual set sizes
// its own from the value.
constexpr int kArchiveSize = 4096;
}

// Keeps a plain pointer to the application, which must outlive the window. The widgets and models
// have to exist before OnInitDialog runs, because it lays them out and may send the first request.
CBoxEzAppConsoleWnd::CBoxEzAppConsoleWnd(TEzApp& app, QWidget* parent) : QDialog(parent), m_pApp(&app)
{
    setWindowFlag(Qt::Window);
    m_pTop = new QWidget(this);
    auto* top = new QHBoxLayout(m_pTop);
    top->setContentsMargins(2, 2, 2, 2);
    m_pTables = new QComboBox(m_pTop);
    m_pTables->setMinimumContentsLength(20);
    auto* refreshTables = new QPushButton(qvtext::GbkToQString("结构刷新"), m_pTop);
    auto* refreshValues = new QPushButton(qvtext::GbkToQString("数据刷新"), m_pTop);
    m_pStatus = new QLineEdit(m_pTop);
    m_pStatus->setReadOnly(true);
    top->addWidget(m_pTables);
    top->addWidget(refreshTables);
    top->addWidget(refreshValues);
    // The stretch factor gives the status line all the width the drop-down and buttons leave.
    top->addWidget(m_pStatus, 1);

    m_pVarModel = new CTextRowsModel({{"序号", 50}, {"名称", 220}, {"Db变量", 200}, {"当前值", 90}, {"VT", 50},
                                      {"品质", 50}, {"时间戳", 180, EColumnText::StampMs}, {"状态", 120}},
                                     this);
    m_pVarList = m_pVarModel->MakeView(this);
    m_pEventModel = new CTextRowsModel({{"时间", 180, EColumnText::StampMs}, {"级别", 50}, {"类型", 80}, {"源", 120}, {"触发原因", 120},
                                        {"变量", 200}, {"标签", 220}, {"内容", 260}, {"动作值", 100}},
                                       this);
    m_pEventList = m_pEventModel->MakeView(this);

    connect(refreshTables, &QPushButton::clicked, this, [this] { OnRefreshTables(); });
    connect(refreshValues, &QPushButton::clicked, this, [this] { OnRefreshValues(); });
    // activated fires only for a choice made by the user, so refilling the drop-down in OnBoxData
    // does not come through here.
    connect(m_pTables, &QComboBox::activated, this, [this](int) { OnTableChange(); });
    connect(m_pVarList, &QTableView::doubleClicked, this, [this] { TakeSelection(); });
    connect(m_pVarList, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // Off the rows no variable is chosen, whatever was selected before.
        qvui::RightClickRow(*m_pVarList, pos);
        // The selection must be taken after RightClickRow has settled it and before the menu is
        // built, because BuildVarMenu decides by m_nSel.
        TakeSelection();
        RunCommandMenu(BuildVarMenu(), [this](int id) { OnCommand(id); });
    });
    connect(m_pEventList, &QWidget::customContextMenuRequested, this, [this](const QPoint&) {
        RunCommandMenu(BuildEventMenu(), [this](int id) { OnCommand(id); });
    });
    resize(1000, 640);
    OnInitDialog();
}

CBoxEzAppConsoleWnd::~CBoxEzAppConsoleWnd() = default;

// Lays the window out directly, since Qt holds back the resize event of a hidden window until it
// is shown. The drop-down starts empty and is filled by the reply to the table request.
void CBoxEzAppConsoleWnd::OnInitDialog()
{
    OnSize(width(), height());
    m_pTables->clear();
    if (m_bFirstShow) {
        // Cleared before the request goes out, so this path asks for the tables at most once per
        // window.
        m_bFirstShow = 0;
        OnRefreshTables();
    }
    setWindowTitle(qvtext::GbkToQString(m_pApp->m_strName + " 应用控制台"));
}

void CBoxEzAppConsoleWnd::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    OnSize(event->size().width(), event->size().height());
}

// The bar takes the top 32 pixels and the events the bottom 180; the variables get what lies
// between, less a 2 pixel gap. At cy = 640 the variable list covers 32 to 458 and the event list
// starts at 460. The max calls keep a very low window from producing a negative height or
// position.
void CBoxEzAppConsoleWnd::OnSize(int cx, int cy)
{
    m_pTop->setGeometry(0, 0, cx, 32);
    m_pVarList->setGeometry(0, 32, cx, std::max(0, cy - 214));
    m_pEventList->setGeometry(0, std::max(0, cy - 180), cx, 180);
}

void CBoxEzAppConsoleWnd::OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam)
{
    if (code == WM_BOX_DATA)
        OnBoxData(wParam, lParam);
}

// Reads nothing from the message but its code: the data is already in the application's records
// when the notice is handled. An unknown code leaves the window as it is.
void CBoxEzAppConsoleWnd::OnBoxData(qvsys::WPARAM wParam, qvsys::LPARAM)
{
    switch (wParam) {
    case 0: {
        m_pTables->clear();
        // The table's index goes along as item data; SelectedTable uses it to find the record
        // again.
        for (std::size_t i = 0; i < m_pApp->m_vecTables.size(); ++i)
            m_pTables->addItem(qvtext::GbkToQString(m_pApp->m_vecTables[i]->m_strName), static_cast<int>(i));
        if (m_pTables->count() > 0)
            m_pTables->setCurrentIndex(0);
        // Called directly because setCurrentIndex does not emit activated. With no tables
        // SelectedTable gives null and FillVars empties the list.
        FillVars(SelectedTable());
        ShowStatusLine(m_pStatus, "数据结构刷新");
        break;
    }
    case 1:
        // Rows are updated in place rather than rebuilt. A row whose variable has left the tables
        // is skipped and keeps its old text.
        for (int row = 0; row < static_cast<int>(m_rowTags.size()); ++row)
            if (const TEzAppTag* tag = RowTag(row))
                UpdateVarRow(row, *tag);
        ShowStatusLine(m_pStatus, "变量状态刷新");
        break;
    case 2:
        FillEvents();
        ShowStatusLine(m_pStatus, "事件列表刷新");
        break;
    default:
        break;
    }
}

// Finds the table by the stored index, then compares names to detect a replaced list. If entry 2
// was filled as "A" and index 2 now holds "B", the result is null, so callers must expect null
// even with an entry chosen.
TEzAppTable* CBoxEzAppConsoleWnd::SelectedTable() const
{
    const int index = m_pTables->currentIndex();
    if (index < 0)
        return nullptr;
    const int table = m_pTables->itemData(index).toInt();
    // The tables may have been replaced since the drop-down was filled.
    if (table < 0 || table >= static_cast<int>(m_pApp->m_vecTables.size()))
        return nullptr;
    TEzAppTable* t = m_pApp->m_vecTables[static_cast<std::size_t>(table)].get();
    return qvtext::GbkToQString(t->m_strName) == m_pTables->itemText(index) ? t : nullptr;
}

// Searches the application's current tables for the stored pointer and compares it only as an
// address, so a pointer to a deleted variable is not dereferenced. Null means the row is out of
// range or its variable is gone.
TEzAppTag* CBoxEzAppConsoleWnd::RowTag(int row) const
{
    if (row < 0 || row >= static_cast<int>(m_rowTags.size()))
        return nullptr;
    TEzAppTag* tag = m_rowTags[static_cast<std::size_t>(row)];
    for (const auto& table : m_pApp->m_vecTables)
        for (const auto& t : table->m_vecTags)
            if (t.get() == tag)
                return tag;
    return nullptr;
}

// Rows are cleared first, so a table that can no longer be found leaves an empty list. Choosing a
// table sends no request.
void CBoxEzAppConsoleWnd::OnTableChange()
{
    m_pVarModel->Clear();
    m_rowTags.clear();
    if (TEzAppTable* table = SelectedTable())
        FillVars(table);
}

// Rebuilds the rows and m_rowTags in the same order, which RowTag relies on. A null table empties
// both.
void CBoxEzAppConsoleWnd::FillVars(TEzAppTable* table)
{
    m_rowTags.clear();
    std::vector<CTextRowsModel::Row> rows;
    if (table) {
        for (const auto& tag : table->m_vecTags) {
            // The size is read before the push, so the first row is numbered 1. The five empty
            // cells are the columns UpdateVarRow fills when a value notice arrives.
            rows.push_back({qvtext::FormatStdString("%d", static_cast<int>(rows.size()) + 1), tag->m_strName,
                            tag->m_strLink, "", "", "", "", ""});
            m_rowTags.push_back(tag.get());
        }
    }
    m_pVarModel->SetRows(std::move(rows));
}

void CBoxEzAppConsoleWnd::UpdateVarRow(int row, const TEzAppTag& tag)
{
    // Writes columns 3 to 7 and leaves number, name and link alone. A time of 0 shows as blank
    // instead of a date, and states 1, 2 and 3 read "1 {2;3}".
    m_pVarModel->UpdateCells(row, 3,
                             {tag.m_strValue, qvtext::FormatStdString("%d", tag.m_nVt),
                              qvtext::FormatStdString("%d", tag.m_nQ),
                              tag.m_nTs == 0 ? std::string() : qvtext::TimeToTextMs(tag.m_nTs, tag.m_nTm),
                              qvtext::FormatStdString("%d {%d;%d}", tag.m_nSs, tag.m_nSw, tag.m_nSl)});
}

// Replaces the whole event list; the cells must stay in the order of the nine columns set up in
// the constructor.
void CBoxEzAppConsoleWnd::FillEvents()
{
    std::vector<CTextRowsModel::Row> rows;
    for (const auto& ev : m_pApp->m_lstEvents)
        rows.push_back({qvtext::TimeToTextMs(ev->m_nTime, ev->m_nMs), qvtext::FormatStdString("%d", ev->m_nLevel),
                        qvtext::FormatStdString("%d", ev->m_nTagType), ev->m_strSource, ev->m_strReason,
                        ev->m_strTagName, ev->m_strTagLabel, ev->m_strContent, ev->m_strValue});
    m_pEventModel->SetRows(std::move(rows));
}

void CBoxEzAppConsoleWnd::TakeSelection()
{
    m_nSel = FirstSelectedViewRow(m_pVarList);
}

// Manual set is offered only while a row is chosen; a negative m_nSel means none.
QMenu* CBoxEzAppConsoleWnd::BuildVarMenu()
{
    QMenu* menu = MakeItemMenu(this, {{kCmdRefreshValues, "刷新"}});
    if (m_nSel >= 0)
        AddMenuItems(*menu, {{0, ""}, {kCmdManualSet, "人工置数"}});
    return menu;
}

QMenu* CBoxEzAppConsoleWnd::BuildEventMenu()
{
    return MakeItemMenu(this, {{kCmdRefreshEvents, "刷新"}, {0, ""}, {kCmdClearEvents, "清空设备存储事件"}});
}

// Takes menu commands and button ids alike, so both value refresh ids end in the same request.
void CBoxEzAppConsoleWnd::OnCommand(int id)
{
    switch (id) {
    case kCmdRefreshValues:
    case kIdRefreshValues: OnRefreshValues(); break;
    case kCmdManualSet: OnManualSet(); break;
    case kCmdRefreshEvents: OnRefreshEvents(); break;
    case kCmdClearEvents: OnClearEvents(); break;
    case kIdRefreshTables: OnRefreshTables(); break;
    default: break;
    }
}

// Common path of the requests without a value. The link is checked first, so a refused request
// leaves the status line untouched. The table name follows the application head only when a
// pointer is given; third goes to SendEzAppKMsg as it is.
void CBoxEzAppConsoleWnd::SendRequest(std::int32_t kind, std::int32_t third, const std::string* table)
{
    if (!CheckEzAppLink(this))
        return;
    ShowStatusLine(m_pStatus, "App:" + m_pApp->m_strName + " 指令已经发出...");
    qvwire::CBinArchive ar(kArchiveSize);
    WriteEzAppHead(ar, *m_pApp);
    if (table)
        ar.WriteString(*table);
    SendEzAppKMsg(*m_pApp->m_pBox, kind, third, ar);
}

void CBoxEzAppConsoleWnd::OnRefreshTables()
{
    SendRequest(KMSG_EZAPP_TABLES, 0, nullptr);
}

void CBoxEzAppConsoleWnd::OnRefreshValues()
{
    const TEzAppTable* table = SelectedTable();
    if (!table)
        return;
    // Copied so that the request no longer depends on the table's record.
    const std::string name = table->m_strName;
    SendRequest(KMSG_EZAPP_TAG_VALUES, 0, &name);
}

void CBoxEzAppConsoleWnd::OnRefreshEvents()
{
    SendRequest(KMSG_EZAPP_EVENTS, 0, nullptr);
}

void CBoxEzAppConsoleWnd::OnClearEvents()
{
    if (qvsys::QvMessageBox("操作确认! \r\n\r\n该操作将清空设备中应用存储的事件列表!\r\n\r\n您确认要进行该操作吗?",
                            "提示", qvsys::MB_YESNO, this) != qvsys::IDYES)
        return;
    // Same message kind as the event refresh; the third argument, 1 here and 0 there, tells them
    // apart.
    SendRequest(KMSG_EZAPP_EVENTS, 1, nullptr);
}

void CBoxEzAppConsoleWnd::OnManualSet()
{
    const TEzAppTable* table = SelectedTable();
    // m_nSel may date from a longer table, so it is checked against the rows shown now.
    if (!table || m_nSel < 0 || m_nSel >= m_pVarModel->rowCount())
        return;
    const TEzAppTag* tag = RowTag(m_nSel);
    if (!tag)
        return;
    // Both names are copied before the dialog opens: its event loop can deliver a notice that
    // replaces the tables, after which table and tag must not be used.
    const std::string tableName = table->m_strName;
    const std::string tagName = tag->m_strName;
    CBoxEzAppTagSetWnd dlg(tagName, tableName, this);
    // The link is checked after the dialog, since it may have dropped while the user was typing.
    if (dlg.RunModal() != QDialog::Accepted || !CheckEzAppLink(this))
        return;
    ShowStatusLine(m_pStatus, "App:" + m_pApp->m_strName + " 指令已经发出...");
    // Sized from the value's length, with 1024 bytes over for the head, the names and the numbers.
    qvwire::CBinArchive ar(static_cast<int>(dlg.m_strValue.size()) + 1024);
    WriteEzAppHead(ar, *m_pApp);
    // The order is part of the message: table, variable, a zero, quality, type, value.
    ar.WriteString(tableName);
    ar.WriteString(tagName);
    ar.WriteInt32(0);
    ar.WriteInt32(dlg.m_nQuality);
    ar.WriteInt32(dlg.m_nType);
    ar.WriteString(dlg.m_strValue);
    SendEzAppKMsg(*m_pApp->m_pBox, KMSG_EZAPP_TAG_SET, 0, ar);
}

std::string CBoxEzAppConsoleWnd::StatusText() const
{
    return StatusLineText(m_pStatus);
}

} // namespace qvconsole
