#pragma once
// CZZDlg: the frame every administration dialog on the ZZ link shares. It owns a link (own)
// or borrows the one of the dialog that opened it (lent), shows the link's log lines, local
// failures and remote responses on its log surface, and, for the dialogs that load on open,
// runs the load from a 500 ms timer: again after a reply without a body, at most
// ZZ_LOAD_TRIES failed calls until the next refresh.
//
// Calls block the dialog's thread until the reply or the end of the waiting time, so no
// button, command, tick or close acts meanwhile and requests go strictly one at a time.
#include "common/sys/Clock.h"
#include "common/sys/MsgTarget.h"
#include "console/platform/ZZFnMsg.h"

#include <QDialog>
#include <QMenu>

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CZZModule;
class QCheckBox;
class QLabel;
class QLayout;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QListWidget;

class QAbstractItemView;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;

namespace qvwire {
class CBinArchive;
}

namespace qvconsole {

struct TASXShare;
class CASXReportModel;

inline constexpr int ZZ_LOAD_TRIES = 3;
inline constexpr std::uint32_t kZZLoadTimer = 0;
inline constexpr std::uint32_t kZZLoadTickMs = 500;

// "%04d-%02d-%02d %02d:%02d:%02d %03d".
std::string ZzStampText(const qvsys::SYSTEMTIME& t);
// "<stamp> 操作失败 Err=%d %s" and "<stamp> 远程响应 Err:%d Inf:%s".
std::string ZzFailureLine(const qvsys::SYSTEMTIME& t, int err, const std::string& text);
std::string ZzResponseLine(const qvsys::SYSTEMTIME& t, int result, const std::string& info);
// Seconds since 1970 as local "%04d-%02d-%02d %02d:%02d:%02d".
std::string ZzTimeText(std::int64_t seconds);
// printf into a std::string (GBK formats).
std::string ZzFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

class CZZDlg : public QDialog, public qvsys::CMsgTarget {
public:
    enum class Surface { LogList, StatusLine };
    // Shown in the log list at most: a list holding more is emptied before the next line.
    static constexpr int kLogListMax = 9;

    // lent: the module of the opening dialog, or null for an own link.
    CZZDlg(int templateId, const char* caption, CZZModule* lent, QWidget* parent);
    ~CZZDlg() override;

    int TemplateId() const { return m_nTemplateId; }
    CZZModule* Module() const { return m_pModule; }
    bool IsLent() const { return m_bLent; }

    // Controls by their template ids (tests and the dialog itself reach them so).
    QWidget* Control(int id) const;
    template <class T>
    T* ControlAs(int id) const { return dynamic_cast<T*>(Control(id)); }
    // GBK text of an edit, combo box, button or read-only field; the trimmed form.
    std::string ControlText(int id) const;
    std::string Trimmed(int id) const;
    void SetControlText(int id, const std::string& gbk);
    bool IsChecked(int id) const;
    void SetChecked(int id, bool checked);
    bool IsEnabled(int id) const;

    // What the log surface shows: the log list's lines, or the status line's one text.
    std::vector<std::string> SurfaceLines() const;

    // Load on open.
    bool LoadPending() const { return m_bLoadPending; }
    void SetLoadPending() { m_bLoadPending = true; }
    int FailedTries() const { return m_nFailedTries; }
    // Timer 0: the load, and what the dialog does on every tick.
    void OnTick();

    // Caps every call's waiting time (tests); 0 = as the request says.
    void SetWaitCap(int seconds) { m_nWaitCap = seconds; }

    // Runs a context-menu command (what choosing it from the menu does).
    virtual void OnCommand(int /*id*/) {}
    // The context menu a right click on this list shows (it also remembers the selected
    // row); null when none opens. Each action's data is its command id.
    virtual std::unique_ptr<QMenu> ContextMenu(int /*listId*/) { return nullptr; }
    static std::vector<int> MenuCommands(const QMenu& menu);

    void OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam) override;
    void OnTimer(std::uint32_t timerId) override;

protected:
    // Own link: a new module started with host and port, this dialog hearing it. Lent link:
    // the module's log lines come here. Call once, from the derived constructor.
    void InitLink(const std::string& host, int port);
    void StartLoadTimer();

    template <class T>
    T* Add(int id, T* widget)
    {
        m_controls[id] = widget;
        return widget;
    }
    QLineEdit* AddEdit(int id, bool readOnly = false, bool password = false);
    QPlainTextEdit* AddMultiLine(int id);
    QPushButton* AddButton(int id, const char* caption, std::function<void()> onClick = {});
    QCheckBox* AddCheck(int id, const char* caption);
    QLabel* AddLabel(const char* text);
    QLineEdit* AddStatusLine(int id);
    QListWidget* AddLogList(int id);
    // The form dialogs' layout: the form, a row with the submit button (1013) and "退出" (1) at
    // the right, and the log list (1041) below.
    void LayOutForm(QLayout* form, const char* submitCaption, std::function<void()> onSubmit);
    // A report view with full-row select and these (GBK caption, width) columns.
    QTreeWidget* AddReport(int id, const std::vector<std::pair<const char*, int>>& columns);
    // The same as a view over a model that draws its rows from the dialog's records.
    QTreeView* AddModelReport(int id, const std::vector<std::pair<const char*, int>>& columns,
                              CASXReportModel*& model);
    // Opens the list's context menu at the cursor on a right click.
    void ConnectContextMenu(QAbstractItemView* list, int listId);

    // One request: the call with its waiting time (capped for tests); the result.
    int CallZZ(TZZFnMsg& msg, int seconds);
    // Writes a request body (the writer sees an 8192-byte archive); false when it does not fit.
    bool SetBody(TZZFnMsg& msg, const std::function<void(qvwire::CBinArchive&)>& write);

    // The call, then its local-failure or remote-response line; the message is cleared.
    // Returns the call's result.
    int CallAndReport(TZZFnMsg& msg, int seconds);
    // The same where a failed call is told in the box "远程操作失败!" instead.
    int CallOrBox(TZZFnMsg& msg, int seconds);

    void ShowLine(const std::string& line);
    void ReportFailure(int err, const std::string& text = {});
    void ReportResponse(const TZZFnMsg& msg);
    void ReportResponse(int result, const std::string& info);

    // Runs a dialog that borrows this one's module, then takes the link's log lines back.
    int RunNested(QDialog& dialog);

    // The load request of a dialog that loads on open (code 0: loads nothing).
    virtual std::int32_t LoadCode() const { return 0; }
    virtual int LoadSeconds() const { return 5; }
    virtual void FillLoadRequest(TZZFnMsg& /*msg*/) {}
    // A reply with a body (the remote response is already shown).
    virtual void OnLoadReply(const TZZFnMsg& /*msg*/) {}
    // True: the flag is cleared before the request, one try per refresh, no counter.
    virtual bool OneTryPerRefresh() const { return false; }
    // Every tick, before the load, with the link's connected flag.
    virtual void OnTickState(bool /*connected*/) {}

    // Selected row of a report list (first selected, -1 none).
    static int FirstSelectedRow(QAbstractItemView* list);
    // Selects just this row; returns the first selected row after.
    static int SelectOnly(QAbstractItemView* list, int row);
    // The record key a row keeps (empty for none), and setting it.
    static std::string RowKey(QTreeWidget* list, int row);
    static std::string ItemKey(QTreeWidgetItem* item);
    static void SetItemKey(QTreeWidgetItem* item, const std::string& key);
    // Sets a row's columns from GBK texts.
    static void SetRowTexts(QTreeWidgetItem* item, std::initializer_list<std::string> texts);
    // One row per share in account order: account and share time, keyed by the account.
    static void FillShareList(QTreeWidget* list, const std::map<std::string, std::unique_ptr<TASXShare>>& shares);
    // A menu entry whose data is its command id.
    static void AddMenuCommand(QMenu& menu, const char* text, int id);
    // Fills a list with redraw suspended and the wait cursor shown.
    static void FillSuspended(QTreeWidget* list, const std::function<void()>& fill);

    bool m_bLoadPending = false;

private:
    int m_nTemplateId;
    CZZModule* m_pModule = nullptr;
    bool m_bLent = false;
    std::unique_ptr<CZZModule> m_pOwnModule;
    int m_nFailedTries = 0;
    int m_nWaitCap = 0;
    std::map<int, QWidget*> m_controls;
    QListWidget* m_pLogList = nullptr;
    QLineEdit* m_pStatusLine = nullptr;
};

} // namespace qvconsole
