/*
 * Turns queued records into list rows and keeps a seconds display. An append notice drains the
 * whole queue, while the timer runs from construction on, visible or not, and ShowStatus only
 * resets its count. Strings are GBK outside the widgets and converted on the way in and out.
 */
#include "console/shell/WaitIndicatorWnd.h"

#include "common/text/StringFormat.h"
#include "common/text/qt/QtText.h"
#include "console/shell/WaitIndicatorMsgMgr.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QScreen>
#include <QVBoxLayout>

namespace qvconsole {

CWaitWnd::CWaitWnd(CWaitMsgMgr& queue, QWidget* parent)
    : QDialog(parent), m_queue(queue), m_pLines(new QListWidget(this)), m_pNewest(new QLabel(this)),
      m_pSeconds(new QLabel(this))
{
    setWindowTitle(qvtext::GbkToQString("请等待"));
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pNewest);
    layout->addWidget(m_pLines);
    layout->addWidget(m_pSeconds);
    resize(420, 260);
    // On an available area of 1920 by 1040 at the origin, the center is (959, 519) and the 420 by
    // 260 window lands at (750, 390).
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = rect();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    SetTimer(kSecondsTimer, kSecondsMs);
}

void CWaitWnd::OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM /*lParam*/)
{
    if (code == WM_WAIT_SHOW) {
        if (wParam == 0)
            ShowStatus();
        else
            HideStatus();
    } else if (code == WM_WAIT_APPEND) {
        TakeQueuedLines();
    }
}

void CWaitWnd::OnTimer(std::uint32_t timerId)
{
    if (timerId != kSecondsTimer)
        return;
    ++m_nSeconds;
    m_pSeconds->setText(qvtext::GbkToQString(qvtext::FormatStdString("%u", m_nSeconds)));
}

void CWaitWnd::ShowStatus()
{
    // The timer itself is not restarted, so the first tick, showing 1, can come less than a second
    // after the window appears.
    m_nSeconds = 0;
    m_pSeconds->clear();
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    show();
    raise();
}

void CWaitWnd::HideStatus()
{
    hide();
    setWindowFlag(Qt::WindowStaysOnTopHint, false); // changing flags leaves the window hidden
    m_pLines->clear();
}

std::string CWaitWnd::FormatRecord(const TWaitRecord& record)
{
    // 9 h, 5 min, 3 s and 7 ms give "09:05:03.007" before the text.
    return qvtext::FormatStdStringAny("%02d:%02d:%02d.%03d %s", record.m_time.wHour,
                                      record.m_time.wMinute, record.m_time.wSecond,
                                      record.m_time.wMilliseconds, record.m_strText.c_str());
}

void CWaitWnd::TakeQueuedLines()
{
    TWaitRecord record;
    while (m_queue.PopOldest(record)) {
        const QString text = qvtext::GbkToQString(FormatRecord(record));
        m_pNewest->setText(text);
        // Records A, B, C are popped in that order and each goes in at row 0, so the list reads C,
        // B, A.
        m_pLines->insertItem(0, text);
    }
}

int CWaitWnd::LineCount() const
{
    return m_pLines->count();
}

std::string CWaitWnd::LineText(int row) const
{
    // item() returns null for a row outside the list, so the range is checked before it is
    // dereferenced.
    if (row < 0 || row >= m_pLines->count())
        return {};
    return qvtext::QStringToGbk(m_pLines->item(row)->text());
}

std::string CWaitWnd::NewestText() const
{
    return qvtext::QStringToGbk(m_pNewest->text());
}

std::string CWaitWnd::SecondsText() const
{
    return qvtext::QStringToGbk(m_pSeconds->text());
}

void CWaitWnd::closeEvent(QCloseEvent* event)
{
    HideStatus();
    // Ignoring the event stops Qt from carrying out the close itself.
    event->ignore();
}

void CWaitWnd::reject()
{
    HideStatus(); // Esc hides, as closing does
}

} // namespace qvconsole
