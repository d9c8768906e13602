#include "porthub/channels/monitor/PServerMonitorWnd.h"

#include "common/text/StringFormat.h"
#include "common/text/TextCase.h"
#include "common/text/qt/QtText.h"
#include "common/ui/ColumnFit.h"
#include "common/ui/PopupMenu.h"
#include "porthub/channels/monitor/PServerListCtrl.h"
#include "porthub/channels/monitor/PServerLoginWnd.h"
#include "porthub/channels/monitor/PServerWnd.h"
#include "porthub/core/model/PortHubState.h"
#include "porthub/core/shell/ModalRunner.h"

#include <QCloseEvent>
#include <QCursor>
#include <QHeaderView>
#include <QMenu>
#include <QScreen>

#include <memory>

namespace qvporthub {

namespace {

using qvtext::FormatStdString;

CPServerMonitorWnd::MenuRunner& Menus()
{
    static CPServerMonitorWnd::MenuRunner runner;
    return runner;
}

int PopupMenu(QWidget& owner, const std::vector<std::pair<int, std::string>>& items)
{
    if (const auto& runner = Menus())
        return runner(items);
    auto menu = std::make_unique<QMenu>(&owner);
    for (const auto& [id, text] : items)
        menu->addAction(qvtext::GbkToQString(text))->setData(id);
    const QAction* chosen = qvui::RunPopupMenu(std::move(menu), QCursor::pos());
    return chosen ? chosen->data().toInt() : 0;
}

struct TColumn {
    const char* title;
    int width;
};
constexpr TColumn kColumns[CPServerMonitorWnd::kColCount] = {
    {"序号", 50}, {"名称", 160}, {"状态", 50}, {"负载", 50},
    {"响应(ms)", 80}, {"流量U(KB/s)", 100}, {"流量T(KB/s)", 100}, {"刷新时间", 100},
};

} // namespace

CPServerMonitorWnd::MenuRunner CPServerMonitorWnd::SetMenuRunner(MenuRunner runner)
{
    return std::exchange(Menus(), std::move(runner));
}

CPServerMonitorWnd::CPServerMonitorWnd(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(qvtext::GbkToQString(kTitle));
    // Its own taskbar entry, as a top-level window.
    setWindowFlag(Qt::Window, true);
    m_pList = new CPServerListCtrl(this);
    m_pList->setObjectName(QString::number(kIdList));
    connect(m_pList, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // Below the rows no server is chosen, whatever was selected before.
        qvui::RightClickRow(*m_pList, pos);
        OnListRightClick();
    });
    connect(m_pList, &QTreeWidget::itemDoubleClicked, this, [this] { OnListDoubleClick(); });
    resize(700, 300);
}

CPServerMonitorWnd::~CPServerMonitorWnd()
{
    RemoveAllServers();
    if (PortHubApp().m_pServerMonitor == this)
        PortHubApp().m_pServerMonitor = nullptr;
}

void CPServerMonitorWnd::Create()
{
    m_thread.Check("CPServerMonitorWnd::Create");
    Create(PortHubApp().m_progServers);
}

void CPServerMonitorWnd::Create(const std::vector<TProgServer>& servers)
{
    m_thread.Check("CPServerMonitorWnd::Create");
    m_pList->setGeometry(rect());
    for (const TProgServer& s : servers)
        m_servers.push_back(std::make_unique<CPServerThread>(this, s.m_strName, s.m_strAddr, s.m_nHubPort));
    QStringList titles;
    for (const TColumn& col : kColumns)
        titles << qvtext::GbkToQString(col.title);
    m_pList->setHeaderLabels(titles);
    for (int i = 0; i < kColCount; ++i)
        m_pList->header()->resizeSection(i, kColumns[i].width);
    // The refresh time carries milliseconds: wide enough for it in the font the user sees.
    qvui::FitColumnToText(*m_pList, kColTime, QStringLiteral("00:00:00 000"));
    for (std::size_t i = 0; i < m_servers.size(); ++i) {
        auto* item = new QTreeWidgetItem(m_pList);
        item->setText(kColNo, QString::number(static_cast<int>(i) + 1));
        item->setText(kColName, qvtext::GbkToQString(m_servers[i]->Name()));
        m_pList->SetRowServer(static_cast<int>(i), m_servers[i].get());
        m_servers[i]->m_nRow = static_cast<int>(i);
    }
    for (auto& server : m_servers) {
        auto details = std::make_unique<CPServerWnd>(server.get(), this);
        details->setWindowFlag(Qt::Window, true);
        details->hide();
        server->m_pDetailsWnd = details.get();
        m_details.push_back(std::move(details));
        server->Start();
    }
    if (parentWidget())
        move(parentWidget()->geometry().center() - rect().center());
}

void CPServerMonitorWnd::ShowMonitor()
{
    m_thread.Check("CPServerMonitorWnd::ShowMonitor");
    showNormal();
    Post(WM_PSERVER_STATUS, 1, 0);
}

void CPServerMonitorWnd::RemoveAllServers()
{
    m_thread.Check("CPServerMonitorWnd::RemoveAllServers");
    m_pList->clear();
    for (auto& server : m_servers)
        server->RequestStop();
    for (auto& server : m_servers) {
        server->Stop();
        server->m_pDetailsWnd = nullptr;
    }
    m_details.clear();
    m_servers.clear();
    std::lock_guard guard(m_lock);
    m_queue.clear();
}

void CPServerMonitorWnd::PostStatus(std::unique_ptr<TPServerStatus> status)
{
    if (!status)
        return;
    {
        std::lock_guard guard(m_lock);
        m_queue.push_back(std::move(status));
    }
    Post(WM_PSERVER_STATUS, 0, 0);
}

void CPServerMonitorWnd::OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM)
{
    m_thread.Check("CPServerMonitorWnd::OnMessage");
    if (code != WM_PSERVER_STATUS)
        return;
    if (wParam != 0) {
        raise();
        activateWindow();
        return;
    }
    std::deque<std::unique_ptr<TPServerStatus>> records;
    {
        std::lock_guard guard(m_lock);
        records.swap(m_queue);
    }
    for (const auto& record : records)
        ShowRecord(*record);
}

void CPServerMonitorWnd::SetCell(int row, int column, const std::string& gbk)
{
    if (QTreeWidgetItem* item = m_pList->topLevelItem(row))
        item->setText(column, qvtext::GbkToQString(gbk));
}

std::string CPServerMonitorWnd::CellText(int row, int column) const
{
    const QTreeWidgetItem* item = m_pList->topLevelItem(row);
    return item ? qvtext::QStringToGbk(item->text(column)) : std::string();
}

void CPServerMonitorWnd::ShowRecord(const TPServerStatus& st)
{
    m_thread.Check("CPServerMonitorWnd::ShowRecord");
    const int row = st.m_nRow;
    if (row < 0 || row >= m_pList->topLevelItemCount() || static_cast<std::size_t>(row) >= m_servers.size())
        return;
    CPServerThread& server = *m_servers[static_cast<std::size_t>(row)];
    if (server.m_pDetailsWnd)
        server.m_pDetailsWnd->ShowStatus(st);
    const std::int32_t load = st.Load();
    if (st.m_nOnline) {
        SetCell(row, kColState, "正常");
        if (load < 0) {
            SetCell(row, kColLoad, "---");
            server.m_nRowState = 1;
        } else if (load < 10) {
            SetCell(row, kColLoad, "正常");
            server.m_nRowState = 2;
        } else if (load < 30) {
            SetCell(row, kColLoad, "忙碌");
            server.m_nRowState = 3;
        } else {
            SetCell(row, kColLoad, "严重拥挤");
            server.m_nRowState = 4;
        }
    } else {
        SetCell(row, kColState, "---");
        SetCell(row, kColLoad, "---");
        server.m_nRowState = 1;
    }
    SetCell(row, kColResponse, st.m_nResponseMs < 0 ? std::string("---") : FormatStdString("%d", st.m_nResponseMs));
    SetCell(row, kColRateU, st.m_u.m_nPeriod > 0 ? FormatStdString("%.3f", st.m_u.m_dAvgRate / 1024.0) : std::string("---"));
    SetCell(row, kColRateT, st.m_t.m_nPeriod > 0 ? FormatStdString("%.3f", st.m_t.m_dAvgRate / 1024.0) : std::string("---"));
    const qvsys::SYSTEMTIME& t = st.m_time;
    SetCell(row, kColTime, FormatStdString("%02d:%02d:%02d %03d", t.wHour, t.wMinute, t.wSecond,
                                           st.m_nOnline ? load : static_cast<int>(t.wMilliseconds)));
    m_pList->ApplyRowColour(row);
}

int CPServerMonitorWnd::FirstSelectedRow() const
{
    int first = -1;
    for (int i = 0; i < m_pList->topLevelItemCount(); ++i)
        if (m_pList->topLevelItem(i)->isSelected()) {
            first = i;
            break;
        }
    return first;
}

void CPServerMonitorWnd::OnListRightClick()
{
    m_thread.Check("CPServerMonitorWnd::OnListRightClick");
    m_nSelectedRow = FirstSelectedRow();
    std::vector<std::pair<int, std::string>> items;
    if (!m_bManagement)
        items.emplace_back(ID_MANAGE, "管理认证");
    else if (m_nSelectedRow >= 0)
        items.emplace_back(ID_DETAILS, "详情");
    if (items.empty())
        return;
    if (const int id = PopupMenu(*this, items))
        OnCommand(id);
}

void CPServerMonitorWnd::OnListDoubleClick()
{
    m_thread.Check("CPServerMonitorWnd::OnListDoubleClick");
    m_nSelectedRow = FirstSelectedRow();
    if (m_bManagement)
        OnCommand(ID_DETAILS);
}

void CPServerMonitorWnd::OnCommand(int id)
{
    m_thread.Check("CPServerMonitorWnd::OnCommand");
    if (id == ID_DETAILS) {
        if (m_nSelectedRow < 0 || static_cast<std::size_t>(m_nSelectedRow) >= m_servers.size())
            return;
        if (CPServerWnd* details = m_servers[static_cast<std::size_t>(m_nSelectedRow)]->m_pDetailsWnd) {
            details->show();
            details->Post(CPServerWnd::WM_PSERVER_DETAIL_TOP);
        }
    } else if (id == ID_MANAGE) {
        CPServerLoginWnd login(this);
        if (RunModal(login) == QDialog::Accepted &&
            qvtext::CompareNoCase(login.m_strText.c_str(), m_strAccessCode.c_str()) == 0)
            m_bManagement = true;
    }
}

void CPServerMonitorWnd::closeEvent(QCloseEvent* event)
{
    event->ignore();
    hide();
}

void CPServerMonitorWnd::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    m_pList->setGeometry(rect());
}

} // namespace qvporthub
