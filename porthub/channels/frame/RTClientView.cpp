/*
 * Shows a link's counters and log by polling, so the link needs to know nothing of the window.
 * Showing the window refreshes it at once and starts the timer, and hiding it stops the timer.
 * Each tick rewrites the counter labels and brings the list up to date from a copy of the lines
 * already shown. The link is held by reference and must outlive the window.
 */
#include "porthub/channels/frame/RTClientView.h"

#include "common/text/StringFormat.h"
#include "common/text/qt/QtText.h"
#include "porthub/core/links/RTClientWnd.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QLabel>
#include <QListWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace qvporthub {

namespace {

struct TCounterSpec {
    int id;
    const char* label;
};

// The order is a contract: Refresh pairs its values with these rows by index, and m_counters has
// room for five. A new counter needs a change in all three places.
constexpr TCounterSpec kCounters[] = {
    {CRTClientView::IDC_FRAMES_SENT, "发送包:"},
    {CRTClientView::IDC_FRAMES_RECEIVED, "接收包:"},
    {CRTClientView::IDC_BYTES_SENT, "发送字节:"},
    {CRTClientView::IDC_BYTES_RECEIVED, "接收字节:"},
    {CRTClientView::IDC_BUS_RECEIVED, "Bus接收:"},
};

} // namespace

CRTClientView::CRTClientView(const CRTClientWnd& link, QWidget* parent) : QDialog(parent), m_link(link)
{
    setWindowTitle(qvtext::GbkToQString("编程链路"));
    auto* main = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    for (std::size_t i = 0; i < std::size(kCounters); ++i) {
        m_counters[i] = new QLabel(this);
        m_counters[i]->setObjectName(QString::number(kCounters[i].id));
        form->addRow(qvtext::GbkToQString(kCounters[i].label), m_counters[i]);
    }
    main->addLayout(form);
    m_pList = new QListWidget(this);
    m_pList->setObjectName(QString::number(IDC_LINK_LIST));
    main->addWidget(m_pList, 1);
    resize(480, 360);
    m_pTimer = new QTimer(this);
    m_pTimer->setInterval(kRefreshMs);
    connect(m_pTimer, &QTimer::timeout, this, [this] { Refresh(); });
}

CRTClientView::~CRTClientView() = default;

void CRTClientView::Refresh()
{
    const std::uint32_t values[] = {m_link.Counters().framesSent, m_link.Counters().framesReceived, m_link.Counters().bytesSent,
                                    m_link.Counters().bytesReceived, m_link.Counters().datagramBytes};
    for (std::size_t i = 0; i < std::size(values); ++i)
        m_counters[i]->setText(qvtext::GbkToQString(qvtext::FormatStdString("%u", values[i])));
    RefreshList();
}

void CRTClientView::RefreshList()
{
    const std::deque<std::string>& lines = m_link.Log().Lines();
    // The link appends, and empties its list when it grows too long: append what is new,
    // or start again when the shown lines are no longer its first ones.
    const bool appended = m_shown.size() <= lines.size() && std::equal(m_shown.begin(), m_shown.end(), lines.begin());
    // With a, b shown and a, b, c in the link, only c is added below; if the link now holds just
    // d, the list is cleared and starts again with d. When nothing changed, this return also
    // leaves the user's selected row alone.
    if (appended && m_shown.size() == lines.size())
        return;
    if (!appended) {
        m_pList->clear();
        m_shown.clear();
    }
    for (std::size_t i = m_shown.size(); i < lines.size(); ++i) {
        m_pList->addItem(qvtext::GbkToQString(lines[i]));
        m_shown.push_back(lines[i]);
    }
    // Selecting the last row scrolls the newest line into view.
    m_pList->setCurrentRow(m_pList->count() - 1);
}

// Reads the label, so the value is as old as the last Refresh; an unknown id gives empty text.
std::string CRTClientView::CounterText(int id) const
{
    for (std::size_t i = 0; i < std::size(kCounters); ++i)
        if (kCounters[i].id == id)
            return qvtext::QStringToGbk(m_counters[i]->text());
    return {};
}

void CRTClientView::showEvent(QShowEvent* event)
{
    // Refreshing first spares the user stale values until the first tick.
    Refresh();
    m_pTimer->start();
    QDialog::showEvent(event);
}

void CRTClientView::hideEvent(QHideEvent* event)
{
    m_pTimer->stop();
    QDialog::hideEvent(event);
}

// The base handler would call reject, which is empty here, and then ignore the event because the
// window is still visible, so the close box would do nothing.
void CRTClientView::closeEvent(QCloseEvent* event)
{
    // Closing hides; the link goes on.
    event->accept();
}

} // namespace qvporthub
