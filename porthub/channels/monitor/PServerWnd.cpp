#include "porthub/channels/monitor/PServerWnd.h"

#include "common/text/StringFormat.h"
#include "common/text/qt/QtText.h"
#include "common/ui/ColumnFit.h"
#include "porthub/channels/monitor/PServerStatus.h"
#include "porthub/channels/monitor/PServerThread.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QTreeWidget>

namespace qvporthub {

namespace {

using qvtext::FormatStdString;

std::string Kb(double value)
{
    return FormatStdString("%.3f", value / 1024.0);
}

std::string Clock(std::uint32_t seconds)
{
    const qvsys::SYSTEMTIME t = qvsys::ToLocalTime(seconds);
    return FormatStdString("%02d:%02d:%02d", t.wHour, t.wMinute, t.wSecond);
}

constexpr const char* kLabels[19] = {
    "刷新时间", "状态", "连接数", "响应速度(ms)", "统计时间", "统计周期(s)", "统计平均流量(KB/s)",
    "统计周期 Pack.Recv", "统计周期 Byte.Recv", "统计周期 Pack.Send", "统计周期 Byte.Send", "运行时间",
    "VQ.All", "VQ.Accept", "VQ.Invalid", "不健康连接数", "不健康指数", "本小时累计流量(M)", "本天累计流量(M)",
};

} // namespace

CPServerWnd::CPServerWnd(CPServerThread* server, QWidget* parent) : QDialog(parent), m_pServer(server)
{
    m_pList = new QTreeWidget(this);
    m_pList->setObjectName(QString::number(kIdList));
    m_pList->setRootIsDecorated(false);
    m_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pList->setHeaderLabels({qvtext::GbkToQString("项目"), qvtext::GbkToQString("U端口"),
                              qvtext::GbkToQString("T端口")});
    m_pList->header()->resizeSection(0, 160);
    m_pList->header()->resizeSection(1, 100);
    m_pList->header()->resizeSection(2, 100);
    // Both value columns show the refresh time with its milliseconds.
    qvui::FitColumnToText(*m_pList, 1, QStringLiteral("00:00:00 000"));
    qvui::FitColumnToText(*m_pList, 2, QStringLiteral("00:00:00 000"));
    for (const char* label : kLabels)
        (new QTreeWidgetItem(m_pList))->setText(0, qvtext::GbkToQString(label));
    for (int i = 1; i <= 24; ++i)
        (new QTreeWidgetItem(m_pList))->setText(0, qvtext::GbkToQString(FormatStdString("流量 24H.前%d", i)));
    for (int i = 1; i <= 31; ++i)
        (new QTreeWidgetItem(m_pList))->setText(0, qvtext::GbkToQString(FormatStdString("流量 31天.前%d", i)));
    resize(400, 520);
    setWindowTitle(qvtext::GbkToQString(FormatStdString("服务器详细状态 %s", server ? server->Name().c_str() : "")));
}

void CPServerWnd::SetCell(int row, int column, const std::string& gbk)
{
    if (QTreeWidgetItem* item = m_pList->topLevelItem(row))
        item->setText(column, qvtext::GbkToQString(gbk));
}

std::string CPServerWnd::CellText(int row, int column) const
{
    const QTreeWidgetItem* item = m_pList->topLevelItem(row);
    return item ? qvtext::QStringToGbk(item->text(column)) : std::string();
}

namespace {

// Newest first from `first`: the slot at the index, the ones below it, then from the last
// slot down to just above the index. An index outside the values counts as none, so every
// slot is written from the last down, and nothing is read past the values.
template <std::size_t N>
void WriteHistory(CPServerWnd& wnd, void (CPServerWnd::*set)(int, int, const std::string&), int first,
                  int column, std::int32_t index, const std::array<float, N>& values)
{
    const int last = static_cast<int>(N) - 1;
    const int current = index >= 0 && index <= last ? index : -1;
    int row = first;
    for (int i = current; i >= 0; --i)
        (wnd.*set)(row++, column, Kb(values[static_cast<std::size_t>(i)]));
    for (int i = last; i > current; --i)
        (wnd.*set)(row++, column, Kb(values[static_cast<std::size_t>(i)]));
}

} // namespace

void CPServerWnd::ShowStatus(const TPServerStatus& st)
{
    const qvsys::SYSTEMTIME& t = st.m_time;
    SetCell(0, 1, FormatStdString("%02d:%02d:%02d %03d", t.wHour, t.wMinute, t.wSecond, t.wMilliseconds));
    const char* state = st.m_nOnline ? "正常" : "中断";
    SetCell(1, 1, state);
    SetCell(1, 2, state);
    SetCell(2, 1, FormatStdString("%d", st.m_u.m_nConnections));
    SetCell(2, 2, FormatStdString("%d", st.m_t.m_nConnections));
    SetCell(3, 1, FormatStdString("%d", st.m_nResponseMs));
    SetCell(3, 2, FormatStdString("%d", st.m_nResponseMs));
    const TPServerPortStats* sides[2] = {&st.m_u, &st.m_t};
    for (int c = 1; c <= 2; ++c) {
        const TPServerPortStats& s = *sides[c - 1];
        SetCell(4, c, Clock(s.m_tmStats));
        SetCell(5, c, FormatStdString("%d", s.m_nPeriod));
        SetCell(6, c, Kb(s.m_dAvgRate));
        SetCell(7, c, FormatStdString("%d", static_cast<int>(s.m_nPacketsRecv)));
        SetCell(8, c, FormatStdString("%d", static_cast<int>(s.m_nBytesRecv)));
        SetCell(9, c, FormatStdString("%d", static_cast<int>(s.m_nPacketsSent)));
        SetCell(10, c, FormatStdString("%d", static_cast<int>(s.m_nBytesSent)));
        SetCell(17, c, Kb(s.m_dHourTotal));
        SetCell(18, c, Kb(s.m_dDayTotal));
        if (s.m_bHourly)
            WriteHistory(*this, &CPServerWnd::SetCell, kFirstHourlyRow, c, s.m_nHourIndex, s.m_hourly);
        if (s.m_bDaily)
            WriteHistory(*this, &CPServerWnd::SetCell, kFirstDailyRow, c, s.m_nDayIndex, s.m_daily);
    }
    SetCell(11, 1, FormatStdString("%.1fH", st.m_dwUptime / 3600.0));
    SetCell(11, 2, FormatStdString("%.1fD", st.m_dwUptime / 86400.0));
    SetCell(12, 1, FormatStdString("%u", st.m_nVqAll));
    SetCell(13, 1, FormatStdString("%u", st.m_nVqAccept));
    SetCell(14, 1, FormatStdString("%u", st.m_nVqInvalid));
    SetCell(15, 1, FormatStdString("%d", st.m_nUnhealthyConns));
    SetCell(16, 1, FormatStdString("%d", st.m_nUnhealthyIndex));
}

void CPServerWnd::OnMessage(std::uint32_t code, qvsys::WPARAM, qvsys::LPARAM)
{
    if (code == WM_PSERVER_DETAIL_TOP) {
        raise();
        activateWindow();
    }
}

void CPServerWnd::closeEvent(QCloseEvent* event)
{
    event->ignore();
    hide();
}

void CPServerWnd::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    m_pList->setGeometry(rect());
}

} // namespace qvporthub
