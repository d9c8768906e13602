#pragma once
// CMainPanelOutput: the output pane ("信息", docked at the bottom): one tab "普通" of
// time-stamped log lines. The frame drains qvsys::CQVLogMgr into it on the UI thread, where
// the pane's appends run (checked).
#include "common/sys/LogMgr.h"
#include "common/sys/ThreadOwner.h"

#include <QWidget>

#include <string>

class QTabWidget;

namespace qvporthub {

class CMainPanelOutputListCtrl;

class CMainPanelOutput : public QWidget {
public:
    static constexpr const char* kDockTitle = "信息";
    static constexpr const char* kTabTitle = "普通";
    // A list holding more lines than this after an append is emptied, the new one included.
    static constexpr int kMaxLines = 1024;

    explicit CMainPanelOutput(QWidget* parent = nullptr);

    // Appends the record's line ("%04d-%02d-%02d %02d:%02d:%02d %03d %s %s"); the record
    // stays the caller's.
    void AppendLog(const qvsys::TLogItem& item);
    // Moves every record queued so far into the pane, oldest first; returns how many.
    int DrainLog(qvsys::CQVLogMgr& queue);

    QTabWidget* Tabs() const { return m_pTabs; }
    CMainPanelOutputListCtrl* List() const { return m_pList; }
    int LineCount() const;
    // GBK text of a line, empty when there is no such line.
    std::string LineText(int row) const;

private:
    QTabWidget* m_pTabs;
    CMainPanelOutputListCtrl* m_pList;
    qvsys::CThreadOwner m_thread;
};

} // namespace qvporthub
