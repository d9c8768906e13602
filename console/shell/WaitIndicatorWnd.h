#pragma once
// CWaitWnd: the "请等待" status window. Shown topmost on WM_WAIT_SHOW(0), it counts the
// seconds since it was shown and lists the status lines of its queue, newest at the top.
// Closing it only hides it: the window lives as long as its wait thread.
#include "common/sys/MsgTarget.h"

#include <QDialog>

#include <string>

class QLabel;
class QListWidget;

namespace qvconsole {

class CWaitMsgMgr;
struct TWaitRecord;

class CWaitWnd : public QDialog, public qvsys::CMsgTarget {
public:
    static constexpr std::uint32_t kSecondsTimer = 0;
    static constexpr std::uint32_t kSecondsMs = 1000;

    // The queue must outlive the window.
    explicit CWaitWnd(CWaitMsgMgr& queue, QWidget* parent = nullptr);

    void OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam) override;
    void OnTimer(std::uint32_t timerId) override;

    // WM_WAIT_SHOW 0: seconds start over, shown topmost.
    void ShowStatus();
    // WM_WAIT_SHOW not 0 and closing: hidden, no longer topmost, the list emptied.
    void HideStatus();
    // WM_WAIT_APPEND: every queued record, oldest first, goes to the top of the list.
    void TakeQueuedLines();

    // The text a record shows: "hh:mm:ss.mmm text" of its UTC stamp.
    static std::string FormatRecord(const TWaitRecord& record);

    int LineCount() const;
    std::string LineText(int row) const; // GBK; row 0 is the newest
    std::string NewestText() const;      // GBK
    std::string SecondsText() const;     // GBK
    unsigned Seconds() const { return m_nSeconds; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    CWaitMsgMgr& m_queue;
    QListWidget* m_pLines;
    QLabel* m_pNewest;
    QLabel* m_pSeconds;
    unsigned m_nSeconds = 0;
};

} // namespace qvconsole
