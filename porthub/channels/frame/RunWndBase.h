#pragma once
// CRunWndBase: what every channel run window shares, whichever link carries its data. A
// modeless dialog that lives as long as its channel: Enter and Escape never close it, the
// close box only hides it (outside unattended mode), and it shows its counters, the last
// device response and a log list. Controls carry their numeric ids as object names.
//
// Made in two steps, as a dialog from its template: construct, then Create() builds the
// controls (BuildControls) and sets them up (OnInitDialog); both are the kind's to extend.
#include "common/sys/MsgTarget.h"
#include "porthub/core/model/ChannelRunWnd.h"

#include <QDialog>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QBoxLayout;
class QCheckBox;
class QComboBox;
class QFormLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace qvporthub {

class CModule;

// Control ids shared by the run windows.
enum ERunWndControl : int {
    IDC_LOG_LIST = 1000,
    IDC_LIST_2 = 1001,
    IDC_SETTINGS = 1018,
    IDC_SPEED = 1019,
    IDC_RX_PACKETS = 1020,
    IDC_TX_PACKETS = 1022,
    IDC_RX_BYTES = 1024,
    IDC_LATENCY = 1026,
    IDC_TX_BYTES = 1027,
    IDC_LOST = 1028,
    IDC_LINK_STATE = 1032,
    IDC_SERVER = 1033,
    IDC_TIMEOUT = 1035,
    IDC_START = 1041,
    IDC_STOP = 1042,
    IDC_TEST = 1043,
    IDC_REBUILD = 1044,
    IDC_RESPONSE = 1052,
    IDC_DYNLINK = 1054,
    IDC_TUNNEL_SPEED = 1055,
    IDC_SHOW_LINK = 1056,
    IDC_MONITOR = 1057,
    IDC_HOTLINK = 1068,
};

class CRunWndBase : public QDialog, public qvsys::CMsgTarget, public IChannelRunWnd {
public:
    static constexpr int kLogListMax = 64;

    CRunWndBase(CModule& module, int templateId);
    ~CRunWndBase() override;

    // Builds and sets up the controls; call once after construction.
    void Create();

    CModule& Module() const { return m_module; }
    int TemplateId() const { return m_nTemplateId; }

    // A control by id (null when the template has none).
    QWidget* Control(int id) const;
    template <class T>
    T* Ctl(int id) const
    {
        return qobject_cast<T*>(Control(id));
    }
    // What a click on the button with this id does (enabled or not: callers check).
    virtual void OnCommand(int /*id*/) {}
    // Clicks the button when it exists and is enabled.
    void Click(int id);

    // Texts of edits, labels and lists (GBK).
    void SetControlText(int id, const std::string& text);
    // The channel's counters into their labels for the data paths: a change is shown at once
    // unless they were shown less than kCounterRefreshMs ago, else when that time is up, so
    // a busy link does not spend its thread on drawing numbers.
    void ShowCountersSoon();
    static constexpr int kCounterRefreshMs = 100;
    std::string ControlText(int id) const;
    void EnableControl(int id, bool on);
    bool IsControlChecked(int id) const;
    void SetControlChecked(int id, bool on);
    // The lines of a list control (GBK).
    std::vector<std::string> ListLines(int id) const;

    void ShowRunWnd() override;

    // Unattended mode: the autorun data name a platform generation.
    static bool IsUnattended();

protected:
    // The kind's controls; the base adds the shared ones it is asked for.
    virtual void BuildControls() = 0;
    virtual void OnInitDialog() {}
    // Close box in unattended mode, after Yes.
    virtual void OnUnattendedQuit();

    // Control makers: each registers its control under the id.
    QPushButton* AddButton(QBoxLayout* row, int id, const char* text);
    QCheckBox* AddCheck(QFormLayout* form, int id, const char* text);
    QLineEdit* AddEdit(QFormLayout* form, int id, const char* label);
    QComboBox* AddCombo(QFormLayout* form, int id, const char* label);
    QLabel* AddValue(QFormLayout* form, int id, const char* label);
    QListWidget* AddList(QBoxLayout* box, int id);
    QPlainTextEdit* AddResponse(QBoxLayout* box, int id);
    void Register(int id, QWidget* widget);
    // Start, stop and link test, first in the button row.
    void AddRunButtons();
    // Received and sent packets and bytes (1020, 1022, 1024, 1027), labelled as counters
    // ("...计数器:") or in short.
    void AddTrafficCounters(bool counterLabels);

    // Appends to a list, emptying it first when it holds more than maxLines; optionally
    // selects the new last line.
    void AddListLine(int id, const std::string& line, int maxLines, bool select);
    // Removes the newest of the last `recent` lines that `same` accepts; false when none does.
    bool DropRecentLine(int id, int recent, const std::function<bool(const std::string&)>& same);
    void ClearList(int id);

    // The counters of the channel into 1020, 1022, 1024, 1027.
    void ShowCounters();
    void ZeroCounters();
    // The five-line device-response block into 1052; returns the lines.
    std::vector<std::string> ShowDeviceResponse(const std::string& sn, const qvsys::TGuid& guid,
                                                std::uint32_t subCommand, std::int32_t code,
                                                const std::string& text);

    // Layout pieces the kinds fill: buttons, settings, counters; the log below.
    QBoxLayout* MainLayout() const { return m_pMain; }
    QHBoxLayout* ButtonRow() const { return m_pButtons; }
    QFormLayout* SettingsForm() const { return m_pSettings; }
    QFormLayout* CounterForm() const { return m_pCounters; }

    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void accept() override {}
    void reject() override {}

    CModule& m_module;

private:
    int m_nTemplateId;
    std::vector<std::pair<int, QWidget*>> m_controls;
    QBoxLayout* m_pMain = nullptr;
    QHBoxLayout* m_pButtons = nullptr;
    QFormLayout* m_pSettings = nullptr;
    QFormLayout* m_pCounters = nullptr;
    QTimer* m_pCounterRefresh = nullptr;
    std::int64_t m_tmCountersShown = 0;  // steady milliseconds
};

} // namespace qvporthub
