/*
 * Shows two separate sets of gateway data: the platform's receive statistics with their status
 * records, and samples of the wireless module's state. Each has its own request, and OnBoxData
 * uses lParam to tell which one has arrived, then rebuilds that part from the box object. Buttons
 * and the list menu both go through OnCommand. The chart reports right clicks as page messages,
 * which is why they are handled in OnPageMessage and not through a Qt signal.
 */
#include "console/devicewnd/BoxFormRxRep.h"

#include "common/text/StringFormat.h"
#include "common/text/TimeText.h"
#include "common/text/qt/QtText.h"
#include "common/ui/PopupMenu.h"
#include "common/wire/KMsg.h"
#include "console/devicewnd/DiagRowsModel.h"
#include "console/devicewnd/ItemMenu.h"
#include "console/devicewnd/KVCurveCtrl.h"
#include "console/devicewnd/RecordPageQuery.h"
#include "console/model/BoxRxStatus.h"
#include "console/model/XBox.h"
#include "console/platform/KMsgReplyHandler.h"

#include <QCursor>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <memory>

namespace qvconsole {

CBoxFormRxRep::CBoxFormRxRep(CBoxDoc& doc, QWidget* parent) : CBoxForm(doc, parent)
{
    const auto text = [](const char* gbk) { return qvtext::GbkToQString(gbk); };

    // Left: the platform's statistics over its status records.
    auto* report = new QGroupBox(text("状态报告"), this);
    auto* reportGrid = new QGridLayout(report);
    auto* query = new QPushButton(text("查询"), report);
    auto* online = new QPushButton(text("在线查询"), report);
    m_pUp = new QLineEdit(report);
    m_pDown = new QLineEdit(report);
    m_pCounters = new QPlainTextEdit(report);
    for (QWidget* w : {static_cast<QWidget*>(m_pUp), static_cast<QWidget*>(m_pDown)})
        static_cast<QLineEdit*>(w)->setReadOnly(true);
    m_pCounters->setReadOnly(true);
    reportGrid->addWidget(new QLabel(text("上行流量:"), report), 0, 0);
    reportGrid->addWidget(m_pUp, 0, 1);
    reportGrid->addWidget(new QLabel(text("下行流量:"), report), 1, 0);
    reportGrid->addWidget(m_pDown, 1, 1);
    reportGrid->addWidget(new QLabel(text("统计信息:"), report), 2, 0);
    reportGrid->addWidget(m_pCounters, 3, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(query);
    buttons->addWidget(online);
    reportGrid->addLayout(buttons, 4, 0, 1, 2);
    // Buttons share the command ids with the menu, so OnCommand is the one place that maps an id
    // to its action.
    connect(query, &QPushButton::clicked, this, [this] { OnCommand(kIdQueryStatus); });
    connect(online, &QPushButton::clicked, this, [this] { OnCommand(kIdQuerySamples); });

    // StatusRow must give its cells in this column order.
    m_pStatusModel = new CDiagRowsModel({{"时间", 160, EColumnText::Stamp}, {"状态", 40}, {"参数1", 60}, {"参数2", 60}}, this);
    m_pStatusList = m_pStatusModel->MakeView(this, false);
    connect(m_pStatusList, &QWidget::customContextMenuRequested, this, &CBoxFormRxRep::OnRClickList);

    auto* left = new QVBoxLayout;
    left->addWidget(report);
    left->addWidget(m_pStatusList, 1);

    // Right: the traffic chart (nothing on this page adds points to it) over the samples.
    auto* chartGroup = new QGroupBox(text("通信流量状态图"), this);
    auto* chartLayout = new QVBoxLayout(chartGroup);
    m_pChart = new CKVCurveCtrl(chartGroup);
    m_pChart->setMinimumHeight(160);
    m_pChart->SetGridPenStyle(2);
    m_pChart->SetMargins(80, 30, 30, 40);
    // Names this page as the receiver of the chart's right clicks, which then arrive in
    // OnPageMessage.
    m_pChart->SetRightClickWnd(TargetId());
    m_pChart->SetCrossHair(true);
    m_pChart->AddCurve("MyCurve");
    m_pChart->SetValueRange(1, 0);
    m_pChart->SetFirstPointReset(true);
    chartLayout->addWidget(m_pChart);
    auto* chartButtons = new QHBoxLayout;
    chartButtons->addWidget(new QPushButton(text("在线时长"), chartGroup));
    chartButtons->addWidget(new QPushButton(text("离线时长"), chartGroup));
    chartButtons->addStretch(1);
    chartLayout->addLayout(chartButtons);

    auto* sampleGroup = new QGroupBox(text("无线模块状态跟踪"), this);
    auto* sampleLayout = new QVBoxLayout(sampleGroup);
    // SampleRow fills these columns by position. CSQ stands between PPP and CH1 here, although its
    // bits lie above those of the channels.
    m_pSampleModel = new CDiagRowsModel({{"TIME", 160, EColumnText::Stamp}, {"Module", 60}, {"SIM", 40}, {"PPP", 40}, {"CSQ", 40},
                                         {"CH1", 40}, {"CH2", 40}, {"CH3", 40}, {"CH4", 40}},
                                        this);
    m_pSampleList = m_pSampleModel->MakeView(sampleGroup, false);
    sampleLayout->addWidget(m_pSampleList);

    auto* right = new QVBoxLayout;
    right->addWidget(chartGroup, 1);
    right->addWidget(sampleGroup, 1);

    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addLayout(right, 2);
}

// The third column takes m_wValue2 and the fourth m_wValue1. The cast reads m_wValue2 as unsigned
// 16-bit, so the bits 0xFFFF show as 65535 and not as -1.
std::vector<std::string> CBoxFormRxRep::StatusRow(const TRxStatusRec& rec)
{
    return {qvtext::TimeToText(rec.m_tmTime), qvtext::FormatStdString("%d", rec.m_nValue),
            qvtext::FormatStdString("%d", int{static_cast<std::uint16_t>(rec.m_wValue2)}),
            qvtext::FormatStdString("%d", int{rec.m_wValue1})};
}

// Unpacks one state word: bits 0 to 2 are Module, SIM and PPP, bits 3 to 6 are CH1 to CH4, and
// bits 7 to 14 are CSQ. For example 0xA0F gives 1, 1, 1 for the first three, 20 for CSQ (0xA0F
// shifted right by 7), then 1, 0, 0, 0 for the channels.
std::vector<std::string> CBoxFormRxRep::SampleRow(const qvwire::TSwrSample& sample)
{
    const std::uint32_t s = sample.m_nState;
    const auto bit = [s](int n) { return qvtext::FormatStdString("%d", int((s >> n) & 1u)); };
    return {qvtext::TimeToText(sample.m_nTime), bit(0), bit(1), bit(2),
            qvtext::FormatStdString("%d", int((s >> 7) & 0xFFu)), bit(3), bit(4), bit(5), bit(6)};
}

// Lines end in CR LF except the last, which has no line end.
std::string CBoxFormRxRep::CountersText(const TBoxRxStatus& st)
{
    return qvtext::FormatStdString("接收包数:%d 发送包数:%d\r\n", st.CounterAt(TBoxRxStatus::kPacketsReceived),
                                   st.CounterAt(TBoxRxStatus::kPacketsSent)) +
           qvtext::FormatStdString("RevHeart:%d RevLogon:%d RevDbCfg:%d\r\n", st.CounterAt(TBoxRxStatus::kRevHeart),
                                   st.CounterAt(TBoxRxStatus::kRevLogon), st.CounterAt(TBoxRxStatus::kRevDbCfg)) +
           qvtext::FormatStdString("RevRTData:%d\r\n", st.CounterAt(TBoxRxStatus::kRevRTData)) +
           qvtext::FormatStdString("RevFnCall:%d", st.CounterAt(TBoxRxStatus::kRevFnCall));
}

QMenu* CBoxFormRxRep::BuildContextMenu()
{
    return MakeItemMenu(this, {{kIdClear, "清空"}});
}

void CBoxFormRxRep::OnRClickList(const QPoint& pos)
{
    // Set before the menu runs, so a command can read the clicked row from m_nSelected.
    m_nSelected = RightClickFirstRow(*m_pStatusList, pos);
    RunCommandMenu(BuildContextMenu(), [this](int id) { OnCommand(id); });
}

void CBoxFormRxRep::OnCommand(int id)
{
    switch (id) {
    case kIdQueryStatus: QueryStatus(); break;
    case kIdQuerySamples: QuerySamples(); break;
    case kIdClear: ClearStatusRows(); break;
    default: break;
    }
}

void CBoxFormRxRep::QueryStatus()
{
    // The closing false goes with staying silent when the link is down; the maintenance page
    // passes true and tells the user.
    SendRecordQuery(*this, KMSG_RXSTATUS, 0, 0, false);
}

void CBoxFormRxRep::QuerySamples()
{
    SendRecordQuery(*this, qvwire::KMSG_FETCH_SWR_RECORD, 1, 0, false);
}

// Empties the table only. The records stay in the box's statistics, so the next notice with lParam
// 0 lists them again.
void CBoxFormRxRep::ClearStatusRows()
{
    m_pStatusModel->Clear();
}

// The cursor is read when the message is handled, not taken from its parameters, so no menu opens
// if it has left the chart by then.
void CBoxFormRxRep::OnPageMessage(std::uint32_t code, qvsys::WPARAM, qvsys::LPARAM)
{
    // The chart's right click: a menu while the cursor is over it; "查询" has no action here.
    if (code != WM_RBUTTONDOWN || !m_pChart->rect().contains(m_pChart->mapFromGlobal(QCursor::pos())))
        return;
    auto menu = std::make_unique<QMenu>(this);
    menu->addAction(qvtext::GbkToQString("查询"))->setData(int(kIdChartQuery));
    // The menu is handed over by unique_ptr, so this page must not use it after the call.
    qvui::RunPopupMenu(std::move(menu), QCursor::pos());
}

void CBoxFormRxRep::OnBoxData(qvsys::WPARAM, qvsys::LPARAM lParam)
{
    if (lParam == 0)
        ShowStatistics();
    else if (lParam == 1)
        FillSamples();
}

// Without statistics the status list is emptied, while the three edits and their strings keep
// their last texts.
void CBoxFormRxRep::ShowStatistics()
{
    const TBoxRxStatus* st = Box().m_pRxStatus.get();
    std::vector<CDiagRowsModel::Row> rows;
    if (st) {
        // Dividing by 1024.0 keeps the fraction: 1536 bytes show as 1.50.
        m_strUp = qvtext::FormatStdString("%.02f", st->m_dwUpBytes / 1024.0);
        m_strDown = qvtext::FormatStdString("%.02f", st->m_dwDownBytes / 1024.0);
        m_strCounters = CountersText(*st);
        m_pUp->setText(qvtext::GbkToQString(m_strUp));
        m_pDown->setText(qvtext::GbkToQString(m_strDown));
        QString shown = qvtext::GbkToQString(m_strCounters);
        // Changes the line ends of the displayed copy only; m_strCounters, which Counters()
        // returns, keeps CR LF.
        shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        m_pCounters->setPlainText(shown);
        // The list may hold null entries; they give no row.
        for (const auto& rec : st->m_lstRecs)
            if (rec)
                rows.push_back(StatusRow(*rec));
    }
    m_pStatusModel->SetRows(std::move(rows));
}

// Rebuilds the table from the box's whole sample list, so an empty list clears it.
void CBoxFormRxRep::FillSamples()
{
    std::vector<CDiagRowsModel::Row> rows;
    for (const auto& sample : Box().m_lstSwrSamples)
        rows.push_back(SampleRow(sample));
    m_pSampleModel->SetRows(std::move(rows));
}

} // namespace qvconsole
