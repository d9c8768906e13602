/*
 * Lets the user pick a time range and reads one sensor's history for it, shown as a table or a
 * curve. Buttons lead to OnCommand, and OnQuery checks the input before choosing the database or
 * the platform link. A database query runs on another thread and comes back as a WM_ZTDB_DONE
 * message, upon which OnQueryDone takes the result and rebuilds the visible view. Meanwhile the
 * query controls are disabled and a one-second timer counts down. The other view is built when the
 * user switches to it.
 */
#include "console/devicewnd/SensorHDQueryDlg.h"

#include <QCheckBox>
#include <QCursor>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <ctime>

#include "common/sys/Clock.h"
#include "common/sys/MessageBox.h"
#include "common/text/StringFormat.h"
#include "common/text/TextCase.h"
#include "common/text/qt/QtText.h"
#include "console/devicewnd/BoxForm.h"
#include "console/devicewnd/HistoryQueryHost.h"
#include "console/devicewnd/HistoryRowsModel.h"
#include "console/devicewnd/KVCurveCtrl.h"
#include "console/model/QuickTimeRange.h"
#include "console/model/VQAppState.h"
#include "console/model/XBox.h"
#include "console/model/XSensor.h"
#include "console/platform/RMDispatcherLogon.h"
#include "console/platform/ZTDbQuery.h"
#include "console/platform/ZTLibThread.h"

namespace qvconsole {

using qvtext::FormatStdString;
using qvtext::GbkToQString;

namespace {

// Seconds, the unit of the range arithmetic in this dialog.
constexpr std::int64_t kDay = 86400;
constexpr int kHeaderHeight = 120;

// The query's time bound as the database reads it: UTC, no zone suffix.
std::string UtcBoundText(std::int64_t seconds)
{
    // Second 86400 gives "1970-01-02 00:00:00". A time gmtime_r cannot convert gives an empty
    // text.
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (!gmtime_r(&t, &tm))
        return {};
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

// "The integer of the edit": leading digits, 0 for none, clamped to int.
int QueryEditNumber(const std::string& text)
{
    // "45s" gives 45 and "abc" gives 0. strtoll stops at the limits of long long on overflow, so
    // the clamp still sees a number of the right sign.
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

} // namespace

// One value shared by all dialogs of this class: OnQuery stores the timeout last used, and the
// next dialog starts with it.
int& CSensorHDQueryDlg::DefaultTimeout()
{
    static int timeout = kMinTimeout;
    return timeout;
}

CSensorHDQueryDlg::CSensorHDQueryDlg(CXBox& box, QWidget* parent)
    : QDialog(parent, Qt::Window), m_box(box), m_nTimeout(DefaultTimeout()),
      m_pResult(std::make_unique<TZTQueryTask>())
{
    setWindowTitle(GbkToQString("查询条件设置"));
    // The queue is made for this dialog's target id and handed over with each posted query, so
    // that OnQueryDone can fetch the answer from it.
    m_pResultQueue = std::make_shared<CZTLibTaskMgr>(TargetId());
    // Must come before the setters below, which write to the controls created here.
    BuildControls();
    const std::int64_t now = qvsys::Time64();
    SetRange(now - kDay, now);
    SetTimeoutText(FormatStdString("%d", m_nTimeout));
    // Ticks the box and also runs its command, which builds a first chart. That needs the chart to
    // exist.
    SetChecked(kIdFilterBad, true);
    SetTimer(kCountdownTimer, 1000);
    SetStatus({});
    EnableQueryControls(true);
    resize(900, 600);
}

CSensorHDQueryDlg::~CSensorHDQueryDlg()
{
    KillTimer(kCountdownTimer);
}

// Creates the button and registers it under its id. SetChecked, IsChecked and EnableQueryControls
// find it through that map, and a click reaches OnCommand with the id. The three option ids become
// check boxes, the others push buttons; a new option must be added to this test, or SetChecked
// will ignore it.
QAbstractButton* CSensorHDQueryDlg::AddButton(int id, const char* gbk, QWidget* parent)
{
    QAbstractButton* b = nullptr;
    if (id == kIdDiff || id == kIdFilterBad || id == kIdZeroSteps)
        b = new QCheckBox(GbkToQString(gbk), parent);
    else
        b = new QPushButton(GbkToQString(gbk), parent);
    m_buttons[id] = b;
    connect(b, &QAbstractButton::clicked, this, [this, id] { OnCommand(id); });
    return b;
}

void CSensorHDQueryDlg::BuildControls()
{
    auto* header = new QWidget(this);
    header->setFixedHeight(kHeaderHeight);
    auto* grid = new QGridLayout(header);
    grid->setContentsMargins(6, 4, 6, 4);

    m_pStart = new QDateTimeEdit(header);
    m_pEnd = new QDateTimeEdit(header);
    // The pickers show seconds, so a range set by a quick button is visible to the second.
    for (QDateTimeEdit* e : {m_pStart, m_pEnd}) {
        e->setDisplayFormat(QStringLiteral("yyyy-M-d HH:mm:ss"));
        e->setCalendarPopup(true);
    }
    m_pTimeout = new QLineEdit(header);
    m_pTimeout->setMaximumWidth(60);
    m_pStatus = new QLabel(header);

    auto* row1 = new QHBoxLayout;
    row1->addWidget(new QLabel(GbkToQString("起始时间:"), header));
    row1->addWidget(m_pStart);
    row1->addWidget(new QLabel(GbkToQString("终止时间:"), header));
    row1->addWidget(m_pEnd);
    row1->addWidget(AddButton(kIdQuery, "开始检索", header));
    row1->addWidget(new QLabel(GbkToQString("检索超时:"), header));
    row1->addWidget(m_pTimeout);
    row1->addWidget(new QLabel(GbkToQString("单位:秒 (30-300有效)"), header));
    row1->addStretch();
    grid->addLayout(row1, 0, 0);

    auto* quick = new QGroupBox(GbkToQString("时间快选"), header);
    auto* row2 = new QHBoxLayout(quick);
    row2->setContentsMargins(4, 2, 4, 2);
    static const std::pair<int, const char*> kQuick[] = {
        {kIdToday, "今日"}, {kIdYesterday, "昨日"}, {kIdThreeDays, "前三日"}, {kIdThisMonth, "本月"},
        {kIdLastMonth, "上月"}, {kIdDayBack, "前翻1日"}, {kIdDayForward, "后翻1日"},
        {kIdMonthBack, "前翻1月"}, {kIdMonthForward, "后翻1月"}, {kIdHour1, "前1小时"},
        {kIdHour2, "前2小时"}, {kIdHour4, "前4小时"}, {kIdHour8, "前8小时"}};
    for (const auto& [id, text] : kQuick)
        row2->addWidget(AddButton(id, text, quick));
    row2->addStretch();
    grid->addWidget(quick, 1, 0);

    auto* row3 = new QHBoxLayout;
    row3->addWidget(AddButton(kIdTable, "列表显示", header));
    row3->addWidget(AddButton(kIdChart, "画图显示", header));
    row3->addWidget(AddButton(kIdDiff, "以首个数据为基数绘制差值曲线", header));
    row3->addWidget(AddButton(kIdFilterBad, "绘制曲线过滤掉坏数据", header));
    row3->addWidget(AddButton(kIdZeroSteps, "零值数据趋势展示", header));
    row3->addWidget(m_pStatus, 1);
    grid->addLayout(row3, 2, 0);

    m_pModel = new CHistoryRowsModel(this);
    m_pTable = new QTableView(this);
    m_pTable->setModel(m_pModel);
    m_pTable->verticalHeader()->hide();
    // Rows are at least 22 pixels high and grow with the font: a font height of 20 gives 26.
    m_pTable->verticalHeader()->setDefaultSectionSize(std::max(22, m_pTable->fontMetrics().height() + 6));
    m_pTable->horizontalHeader()->setFixedHeight(24);
    m_pTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int c = 0; c < CHistoryRowsModel::kColumns; ++c)
        SetReportColumn(*m_pTable, c, CHistoryRowsModel::Column(c));
    m_pTable->setContextMenuPolicy(Qt::CustomContextMenu);
    // Cells and header share one menu handler; the flag tells it which was clicked, as the
    // position is relative to that widget.
    connect(m_pTable, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { OnTableMenu(pos, false); });
    m_pTable->horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_pTable->horizontalHeader(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { OnTableMenu(pos, true); });

    m_pChart = new CKVCurveCtrl(this);
    m_pChart->SetGridPenStyle(2);
    m_pChart->SetMargins(80, 30, 30, 40);
    // Right clicks on the chart are sent to this dialog and arrive in OnMessage.
    m_pChart->SetRightClickWnd(TargetId());
    m_pChart->SetCrossHair(true);
    // The dialog draws a single curve, known by this name.
    m_pChart->AddCurve(kCurveName);

    m_pViews = new QStackedWidget(this);
    m_pViews->addWidget(m_pTable);
    m_pViews->addWidget(m_pChart);
    m_pViews->setCurrentWidget(m_pChart);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header);
    layout->addWidget(m_pViews, 1);
}

void CSensorHDQueryDlg::SetRange(std::int64_t start, std::int64_t end)
{
    // A bound of 0 or less leaves its picker as it was, so one end can be set alone.
    if (start > 0)
        m_pStart->setDateTime(QDateTime::fromSecsSinceEpoch(start));
    if (end > 0)
        m_pEnd->setDateTime(QDateTime::fromSecsSinceEpoch(end));
}

// The pickers show local time, but these return seconds since the epoch, which do not depend on
// the zone.
std::int64_t CSensorHDQueryDlg::PickerStart() const { return m_pStart->dateTime().toSecsSinceEpoch(); }
std::int64_t CSensorHDQueryDlg::PickerEnd() const { return m_pEnd->dateTime().toSecsSinceEpoch(); }

void CSensorHDQueryDlg::SetTimeoutText(const std::string& gbk) { m_pTimeout->setText(GbkToQString(gbk)); }
std::string CSensorHDQueryDlg::TimeoutText() const { return qvtext::QStringToGbk(m_pTimeout->text()); }
std::string CSensorHDQueryDlg::StatusText() const { return qvtext::QStringToGbk(m_pStatus->text()); }
void CSensorHDQueryDlg::SetStatus(const std::string& gbk) { m_pStatus->setText(GbkToQString(gbk)); }

void CSensorHDQueryDlg::SetChecked(int id, bool on)
{
    auto it = m_buttons.find(id);
    // Unknown ids and plain push buttons are ignored, so this cannot start a query.
    if (it == m_buttons.end() || !it->second->isCheckable())
        return;
    it->second->setChecked(on);
    // Qt does not emit clicked for setChecked, so the command is run by hand to have the same
    // effect as a user's click.
    OnCommand(id);
}

bool CSensorHDQueryDlg::IsChecked(int id) const
{
    auto it = m_buttons.find(id);
    return it != m_buttons.end() && it->second->isChecked();
}

// Covers whatever could change or start the query. The view buttons and the curve options stay
// usable while it runs. The tests use id ranges, so a new id that falls inside one is switched
// along with the rest.
void CSensorHDQueryDlg::EnableQueryControls(bool enable)
{
    for (auto& [id, b] : m_buttons)
        if (id == kIdQuery || (id >= kIdToday && id <= kIdMonthForward) || (id >= kIdHour1 && id <= kIdHour8))
            b->setEnabled(enable);
    m_pStart->setEnabled(enable);
    m_pEnd->setEnabled(enable);
    m_pTimeout->setEnabled(enable);
}

bool CSensorHDQueryDlg::QueryControlsEnabled() const
{
    // Asks three of the controls to stand for the group, as EnableQueryControls switches them
    // together. The at call needs the query button to exist.
    return m_buttons.at(kIdQuery)->isEnabled() && m_pStart->isEnabled() && m_pTimeout->isEnabled();
}

void CSensorHDQueryDlg::OnCommand(int id)
{
    const std::int64_t now = qvsys::Time64();
    // Ids with a named range are settled here and never reach the switch; these ranges are
    // computed from now, not from the pickers.
    if (const auto quick = QuickTimeRangeFromId(id)) {
        const TTimeRange r = QuickTimeRange(*quick, now);
        SetRange(r.from, r.to);
        return;
    }
    switch (id) {
    case kIdQuery: OnQuery(); break;
    case kIdDayBack:
    case kIdDayForward: {
        const std::int64_t start = PickerStart(), end = PickerEnd();
        // Only a proper range is moved; the pickers stay as they are after the message.
        if (end <= start) {
            qvsys::QvMessageBox("时间选择有误", "提示", qvsys::MB_OK, this);
            break;
        }
        const std::int64_t d = id == kIdDayBack ? -kDay : kDay;
        // Both ends move by the same 86400 seconds, so the length of the range is kept.
        SetRange(start + d, end + d);
        break;
    }
    case kIdMonthBack:
    case kIdMonthForward: {
        const int m = id == kIdMonthBack ? -1 : 1;
        // Months differ in length, so each end is shifted by the calendar and not by a fixed
        // number of seconds.
        SetRange(ShiftMonths(PickerStart(), m), ShiftMonths(PickerEnd(), m));
        break;
    }
    // The hour buttons end the range at the present moment; two hours are 7200 seconds.
    case kIdHour1: SetRange(now - 3600, now); break;
    case kIdHour2: SetRange(now - 7200, now); break;
    case kIdHour4: SetRange(now - 14400, now); break;
    case kIdHour8: SetRange(now - 28800, now); break;
    case kIdTable: ShowTable(); break;
    case kIdChart: ShowChart(); break;
    case kIdFilterBad:
    // Both options change how the curve is drawn, so the chart is rebuilt from the result already
    // held, without a new query.
    case kIdZeroSteps: BuildChart(); break;
    case kCmdExportCsv: ExportCsv(); break;
    case kCmdExportBmp: ExportBmp(); break;
    default: break; // 1114 takes effect at the next chart build
    }
}

void CSensorHDQueryDlg::OnQuery()
{
    const std::int64_t start = PickerStart(), end = PickerEnd();
    // An empty range, with both ends equal, is refused as well.
    if (end <= start) {
        qvsys::QvMessageBox("时间选择有误", "提示", qvsys::MB_OK, this);
        return;
    }
    // Text without digits reads as 0 and so becomes kMinTimeout. The number used is written back
    // to the edit, so the user sees what was applied.
    const int timeout = std::clamp(QueryEditNumber(TimeoutText()), kMinTimeout, kMaxTimeout);
    SetTimeoutText(FormatStdString("%d", timeout));
    m_nTimeout = timeout;
    DefaultTimeout() = timeout;

    // No link or no sensor is reported apart from a link that exists but is not connected, which
    // is tested next.
    if (!CBoxForm::Link() || !m_pSensor) {
        qvsys::QvMessageBox("参数异常!", "提示", qvsys::MB_OK, this);
        return;
    }
    if (!CBoxForm::ConnectedLink()) {
        qvsys::QvMessageBox("网络中断", "提示", qvsys::MB_OK, this);
        return;
    }
    // Times travel as 32-bit seconds, as the platform's records hold them.
    const std::int64_t start32 = static_cast<std::int32_t>(start);
    const std::int64_t end32 = static_cast<std::int32_t>(end);
    // Only the low six bits choose the source: flags of 0x41 leave 1 and go to the database, 0x42
    // goes to the platform.
    if ((AppHdsFlags(App()) & 0x3F) == 1)
        RunDatabaseQuery(start32, end32, timeout);
    else
        SendPlatformQuery(start32, end32);
}

// Starts one query and returns at once; the answer is handled in OnQueryDone. While m_pPending is
// set a further call only changes the status text, so the dialog has at most one database query
// under way.
void CSensorHDQueryDlg::RunDatabaseQuery(std::int64_t start, std::int64_t end, int timeout)
{
    if (m_pPending) {
        SetStatus("正在等待查询结果...");
        return;
    }
    ShowHistoryWait(true);
    m_pModel->Clear();
    // Zero marks a view as not built for the current data, which makes ShowTable and ShowChart
    // build it when next shown.
    m_tmTable = m_tmChart = 0;

    std::string measurement = m_box.m_strSN;
    // Flag bit 0 selects the box's serial field as it stands; without it the box's name in lower
    // case is used. Bit 1 keeps the case of the sensor's name. With neither set, a sensor "Temp1"
    // is asked for as "temp1".
    if ((App().m_nTsdbFlag & 1) == 0) {
        measurement = m_box.m_strName;
        qvtext::StdStringToLower(measurement);
    }
    std::string tag = m_pSensor->m_strName;
    if ((App().m_nTsdbFlag & 2) == 0)
        qvtext::StdStringToLower(tag);
    // The database keeps and answers UTC: the bounds go out in UTC from the true times.
    const std::string form = MakeHistoryQueryForm(measurement, tag, UtcBoundText(start), UtcBoundText(end));

    // The new number goes out with the query and is compared with the answer's queryId.
    ++m_nRequestNo;
    ::CZTLibThread* thread = HistoryQueryThread();
    m_pPending = thread ? thread->PostQuery(m_nRequestNo, form, timeout, m_pResultQueue) : nullptr;
    SetStatus(FormatStdString("请求任务%d:正在执行...", m_nRequestNo));
    // Five seconds beyond the query's own timeout, so that its answer can normally arrive first: a
    // timeout of 30 counts from 35.
    m_nCountdown = timeout + 5;
    EnableQueryControls(false);
}

void CSensorHDQueryDlg::OnQueryDone()
{
    if (!m_pPending)
        return;
    std::unique_ptr<TZTQueryTask> task = m_pResultQueue->PopTask();
    // Both the task's address and its number must match. A task that fails the test has already
    // left the queue and is destroyed on return, while the pending query goes on waiting.
    if (!task || task.get() != m_pPending || task->queryId != m_nRequestNo)
        return; // an older query's answer: dropped
    // The dialog takes ownership, and both views are built from this result until the next one
    // replaces it.
    m_pResult = std::move(task);
    m_pPending = nullptr;
    ShowHistoryWait(false);
    RebuildView();
    // Cleared before the result code is tested, so that a failure text set next remains visible.
    SetStatus({});
    if (m_pResult->result != 0)
        ShowFailure(m_pResult->result);
    // Stops the countdown; otherwise the next tick would write the running text over the status.
    m_nCountdown = 0;
    EnableQueryControls(true);
}

void CSensorHDQueryDlg::ShowFailure(std::int32_t result)
{
    // A failed query must not pass for an empty range.
    SetStatus(FormatStdString("数据检索失败! Err.%d", result));
}

// Ticks each second but does nothing while no countdown runs. Reaching 0 gives the controls back
// without touching m_pPending: a late answer is still accepted, and until it comes another
// database query is only told to wait.
void CSensorHDQueryDlg::OnTimer(std::uint32_t timerId)
{
    if (timerId != kCountdownTimer || m_nCountdown <= 0)
        return;
    if (--m_nCountdown == 0) {
        EnableQueryControls(true);
        SetStatus({});
    } else {
        SetStatus(FormatStdString("请求任务%d:正在执行...(%ds)", m_nRequestNo, m_nCountdown));
    }
}

void CSensorHDQueryDlg::OnMessage(std::uint32_t code, qvsys::WPARAM, qvsys::LPARAM)
{
    if (code == WM_ZTDB_DONE)
        OnQueryDone();
    else if (code == WM_RBUTTONDOWN && !m_bTableView)
        OnChartMenu();
}

void CSensorHDQueryDlg::ShowTable()
{
    m_bTableView = true;
    m_pViews->setCurrentWidget(m_pTable);
    // Built on first showing after a query; switching back and forth later reuses it.
    if (m_tmTable == 0)
        BuildTable();
}

void CSensorHDQueryDlg::ShowChart()
{
    m_bTableView = false;
    m_pViews->setCurrentWidget(m_pChart);
    if (m_tmChart == 0)
        BuildChart();
}

// Builds just the visible view for a new result. The hidden one keeps the zero set when the query
// began and is built when it is shown.
void CSensorHDQueryDlg::RebuildView()
{
    if (m_bTableView)
        BuildTable();
    else
        BuildChart();
}

} // namespace qvconsole
