#pragma once
// CMainPanelOutput: the console's output pane, three tabs of time-stamped lines ("通讯",
// "平台", "本地"). A plain widget, so the main frame can put it in a QDockWidget. Every
// write happens on the UI thread; other threads go through CShellServices::PostOutputLine.
#include <QListWidget>
#include <QWidget>

#include <cstdint>
#include <string>

class QTabWidget;

namespace qvconsole {

// One line on its way to the output pane (or a window's log) from another thread.
struct TOutputMsg {
    std::int32_t m_tmTime = 0;   // seconds since 1970 UTC
    int m_nMilliseconds = 0;
    int m_nTab = 0;              // output tab (the link window's log calls it the kind)
    std::string m_strModule;
    std::string m_strText;
    bool m_bShow = false;

    // Stamped with the present moment, kind 0, empty texts.
    static TOutputMsg Now();
};

// One tab's list: a list box with a "清除(&C)" context menu.
class CMainPanelOutputListCtrl : public QListWidget {
public:
    static constexpr int kCmdClear = 57632;
    static constexpr int kCmdHidePane = 149;

    explicit CMainPanelOutputListCtrl(QWidget* parent = nullptr);

    // Runs a menu command: clear the list, or hide the dock pane that holds it.
    void OnCommand(int command);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
};

class CMainPanelOutput : public QWidget {
public:
    static constexpr int kTabCount = 3;
    // A tab holding more lines than this after a write is emptied, the new line included.
    static constexpr int kMaxLines = 64;

    explicit CMainPanelOutput(QWidget* parent = nullptr);

    // Appends "date time ms module line" to a tab; the time is msg's (local time) or, with
    // no msg, now. A tab outside 0..2 writes nothing.
    void WriteLine(const std::string& module, const std::string& line, const TOutputMsg* msg,
                   int tab);
    // The line as WriteLine formats it.
    static std::string FormatLine(const std::string& module, const std::string& line,
                                  const TOutputMsg* msg);

    // Shows the pane (its dock when docked) without activating it.
    void RevealPane();
    // Makes a tab 0..2 the current one; others are ignored.
    void SetActiveTab(int tab);
    int ActiveTab() const;

    QTabWidget* Tabs() const { return m_pTabs; }
    CMainPanelOutputListCtrl* List(int tab) const;
    int LineCount(int tab) const;
    // GBK text of a line, empty when there is no such line.
    std::string LineText(int tab, int row) const;

private:
    QTabWidget* m_pTabs;
    CMainPanelOutputListCtrl* m_lists[kTabCount];
};

} // namespace qvconsole
