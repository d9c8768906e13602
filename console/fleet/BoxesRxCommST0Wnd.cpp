/*
 * Asks the platform for connection counts of the listed gateways and writes the answer into the
 * existing rows. FillDeviceList lays out the rows with columns 2 to 4 empty, OnQuery sends their
 * SNs with the chosen time span, and OnStatisticsReply finds the rows again by SN and fills those
 * columns. Rows are not rebuilt by a reply, so a gateway it does not mention keeps what it showed.
 * Refilling the list drops the counts until the next query.
 */
#include "console/fleet/BoxesRxCommST0Wnd.h"

#include "common/text/StringFormat.h"
#include "common/text/TimeText.h"
#include "common/text/qt/QtText.h"
#include "common/ui/ColumnFit.h"
#include "console/fleet/FleetGateways.h"
#include "console/fleet/FleetHost.h"
#include "console/fleet/FleetReplies.h"
#include "console/model/XDb.h"
#include "console/platform/KMsgReplyHandler.h"
#include "console/platform/RMClientWnd.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace qvconsole {

namespace {

struct TWindowChoice {
    const char* text;
    std::int32_t seconds;
};

// The seconds are stored with each combo item and sent as they are; 0 stands for the whole period.
// The preselected index 5 depends on this order and means 86400 seconds, one day.
constexpr TWindowChoice kChoices[] = {{"全部", 0},          {"前1小时", 3600},  {"前2小时", 7200},
                                      {"前4小时", 14400},   {"前8小时", 28800}, {"前1天", 86400},
                                      {"前2天", 172800},    {"前3天", 259200}};

std::vector<TFleetColumn> BoxesRxCommST0WndColumns()
{
    return {{"序号", 50},          {"SN", 180},     {"上线次数", 80}, {"离线次数", 80},
            {"统计开始时间", 180}, {"名称", 150},   {"描述", 220}};
}

} // namespace

CBoxesRxCommST0Wnd::CBoxesRxCommST0Wnd(QWidget* parent)
    : CFleetListWnd(kTemplateId, kCaption, parent, BoxesRxCommST0WndColumns(), 1)
{
    // The text of time 0 serves as a sample to make the start time column wide enough.
    qvui::FitColumnToText(*View(), 4, qvtext::GbkToQString(qvtext::TimeToText(0)));
    auto* band = new QHBoxLayout;
    m_pCombo = new QComboBox(this);
    for (const TWindowChoice& c : kChoices)
        m_pCombo->addItem(qvtext::GbkToQString(c.text), c.seconds);
    m_pCombo->setCurrentIndex(5);
    auto* query = new QPushButton(qvtext::GbkToQString("查询"), this);
    connect(query, &QPushButton::clicked, this, [this] { OnQuery(); });
    band->addWidget(m_pCombo);
    band->addWidget(query);
    band->addStretch(1);
    // Position 0 puts the query band above what the base window has already laid out.
    Layout()->insertLayout(0, band);
    FillDeviceList();
}

void CBoxesRxCommST0Wnd::FillDeviceList()
{
    FillFromGateways([](int n, const CXBox& box) -> CFleetListModel::Row {
        return {qvtext::FormatStdString("%d", n), box.m_strSN, {}, {}, {}, box.m_strName, FleetDescText(box)};
    });
}

void CBoxesRxCommST0Wnd::OnQuery()
{
    CRMClientWnd* link = CheckFleetLink(this);
    if (!link)
        return;
    const int index = m_pCombo->currentIndex();
    // With nothing selected the span falls back to 0, the same as the first choice.
    const std::int32_t seconds = index >= 0 ? m_pCombo->itemData(index).toInt() : 0;
    // The SNs come from the rows, not from the model, so the question covers exactly what the list
    // shows.
    const std::vector<std::string> sns = ColumnTexts(1);
    const std::string data = OnlineStatsRequest(sns);
    ReportFleetSend(link->SendKMsg({}, 0, 0, {}, KMSG_ONLINE_STATS, seconds, 0, {}, data.data(),
                                   static_cast<std::int32_t>(data.size())),
                    this);
}

void CBoxesRxCommST0Wnd::OnStatisticsReply(const qvwire::TKMsg& msg)
{
    if (msg.Kind() != KMSG_ONLINE_STATS)
        return;
    // Has to be paired with the restore at the end; a return added in between would leave the wait
    // cursor on.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Replies usually give every gateway the same start: its text is made once.
    std::int32_t lastStart = 0;
    std::string lastStartText;
    // Tells the first entry apart from one whose start really is 0, which would otherwise match
    // the initial lastStart and get an empty text.
    bool haveStart = false;
    int next = 0;
    for (const TOnlineStat& s : ReadOnlineStatsReply(msg)) {
        // The search begins after the row matched last, which suits a reply in list order: after a
        // match in row 4 the next search starts at row 5. An SN that is not found leaves the
        // starting point unchanged.
        const int row = Model().FindSn(s.sn, next);
        if (row < 0)
            continue;
        next = row + 1;
        if (!haveStart || s.start != lastStart) {
            lastStart = s.start;
            lastStartText = qvtext::TimeToText(s.start);
            haveStart = true;
        }
        Model().MutableCell(row, 2) = std::to_string(s.online);
        Model().MutableCell(row, 3) = std::to_string(s.offline);
        Model().MutableCell(row, 4) = lastStartText;
    }
    // The cells were written directly, so the view is told once for columns 2 to 4 instead of once
    // per cell.
    Model().NotifyColumnsChanged(2, 4);
    QApplication::restoreOverrideCursor();
}

std::vector<TFleetMenuEntry> CBoxesRxCommST0Wnd::MenuEntries() const
{
    return {{ID_FILTER, "过滤显示"}, {0, {}}, {ID_EXPORT, "导出 CSV文件"}};
}

void CBoxesRxCommST0Wnd::OnCommand(int id)
{
    if (id == ID_FILTER)
        FillDeviceList();
    else if (id == ID_EXPORT)
        ExportFleetCsv(this, "状态统计(*.csv)|*.csv|", [this] { return OnlineStatisticsCsv(Model().Rows()); });
}

} // namespace qvconsole
