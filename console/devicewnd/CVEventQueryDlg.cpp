/*
 * Lets the user choose a time range with two pickers or quick buttons and leaves the result in
 * m_nFrom and m_nTo. The range buttons only move the pickers, and OnOK then checks and stores what
 * they show; the two query-all buttons skip the pickers and accept at once. The remembered range
 * is held by reference, so a confirmed choice is written straight into the caller's variables.
 */
#include "console/devicewnd/CVEventQueryDlg.h"

#include "common/sys/Clock.h"
#include "common/sys/MessageBox.h"
#include "common/text/qt/QtText.h"
#include "console/model/QuickTimeRange.h"
#include "console/model/VQAppState.h"

#include <QDateTimeEdit>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace qvconsole {

namespace {

QDateTimeEdit* MakePicker(QWidget* parent, std::int64_t remembered)
{
    auto* picker = new QDateTimeEdit(parent);
    picker->setDisplayFormat(QStringLiteral("yyyy-M-d HH:mm:ss"));
    picker->setCalendarPopup(true);
    // A picker keeps its own default (now) unless a value was remembered.
    picker->setDateTime(QDateTime::fromSecsSinceEpoch(remembered > 0 ? remembered : qvsys::Time64()));
    return picker;
}

} // namespace

CCVEventQueryDlg::CCVEventQueryDlg(QWidget* parent)
    : CCVEventQueryDlg(parent, App().m_tmEventQueryFrom, App().m_tmEventQueryTo, true)
{
}

// Both references are kept and written in OnOK, so the variables behind them must outlive the
// dialog.
CCVEventQueryDlg::CCVEventQueryDlg(QWidget* parent, std::int64_t& rememberedFrom,
                                   std::int64_t& rememberedTo, bool withAll)
    : QDialog(parent), m_rFrom(rememberedFrom), m_rTo(rememberedTo)
{
    setWindowTitle(qvtext::GbkToQString("查询条件设置"));
    const std::int64_t from = m_rFrom;
    const std::int64_t to = m_rTo;
    // The results hold the low 32 bits of the remembered seconds until a choice replaces them.
    m_nFrom = static_cast<std::int32_t>(static_cast<std::uint32_t>(from));
    m_nTo = static_cast<std::int32_t>(static_cast<std::uint32_t>(to));

    auto* form = new QFormLayout;
    m_pStart = MakePicker(this, from);
    m_pEnd = MakePicker(this, to);
    form->addRow(qvtext::GbkToQString("起始时间:"), m_pStart);
    form->addRow(qvtext::GbkToQString("终止时间:"), m_pEnd);

    auto* quick = new QGroupBox(qvtext::GbkToQString("快选"), this);
    auto* grid = new QGridLayout(quick);
    const std::pair<int, const char*> buttons[] = {
        {kIdToday, "今日"},         {kIdYesterday, "昨日"},           {kIdLastThreeDays, "前三日"},
        {kIdThisMonth, "本月"},     {kIdLastMonth, "上月"},           {kIdQueryAll, "查询全部"},
        {kIdQueryAllReverse, "反序查询全部"},
    };
    // Counts only the buttons really added, so skipped ones leave no hole in the grid. With five
    // to a row, the sixth button (n = 5) lands in row 1, column 0.
    int n = 0;
    for (const auto& [id, caption] : buttons) {
        if (!withAll && (id == kIdQueryAll || id == kIdQueryAllReverse))
            continue;
        auto* button = new QPushButton(qvtext::GbkToQString(caption), quick);
        // Without this, a focused quick button would take the Enter key from the OK button.
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, [this, id = id] { OnQuick(id); });
        grid->addWidget(button, n / 5, n % 5);
        ++n;
    }

    auto* ok = new QPushButton(qvtext::GbkToQString("确定"), this);
    auto* cancel = new QPushButton(qvtext::GbkToQString("取消"), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CCVEventQueryDlg::OnOK);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(ok);
    row->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(quick);
    layout->addLayout(row);
}

std::int64_t CCVEventQueryDlg::Start() const
{
    return m_pStart->dateTime().toSecsSinceEpoch();
}

std::int64_t CCVEventQueryDlg::End() const
{
    return m_pEnd->dateTime().toSecsSinceEpoch();
}

void CCVEventQueryDlg::SetPickers(std::int64_t start, std::int64_t end)
{
    m_pStart->setDateTime(QDateTime::fromSecsSinceEpoch(start));
    m_pEnd->setDateTime(QDateTime::fromSecsSinceEpoch(end));
}

void CCVEventQueryDlg::OnQuick(int id)
{
    // These results are markers, not times: from 0 with to 0 or 1. The pickers and the remembered
    // range stay untouched, so the next dialog still opens with the last confirmed range.
    if (id == kIdQueryAll || id == kIdQueryAllReverse) {
        m_nFrom = 0;
        m_nTo = id == kIdQueryAllReverse ? 1 : 0;
        QDialog::accept();
        return;
    }
    // An id that matches no range changes nothing. Otherwise the dialog stays open, and the user
    // can still adjust the pickers before confirming.
    if (const auto choice = QuickTimeRangeFromId(id)) {
        const TTimeRange range = QuickTimeRange(*choice, qvsys::Time64());
        SetPickers(range.from, range.to);
    }
}

void CCVEventQueryDlg::OnOK()
{
    const std::int64_t start = Start();
    const std::int64_t end = End();
    // An empty range is refused too: start 100 and end 100 fail, 100 and 101 pass. Returning here
    // leaves the results and the remembered range as they were.
    if (end <= start) {
        qvsys::QvMessageBox("时间选择有误", "提示", qvsys::MB_OK, this);
        return;
    }
    m_rFrom = start;
    m_rTo = end;
    m_nFrom = static_cast<std::int32_t>(static_cast<std::uint32_t>(start));
    m_nTo = static_cast<std::int32_t>(static_cast<std::uint32_t>(end));
    QDialog::accept();
}

} // namespace qvconsole
