#pragma once
// CBoxFormIoChannel: the "通道监视" page. Fetches the gateway's IO channel list, asks for
// the packets one channel has seen (once or every few seconds), lists them as hex dumps,
// filters, copies and saves them and records them live into a capture file (".pkt").
//
// Timers: both run a short pacing step and read the clock when they fire, so the polling
// interval and the 30-minute recording limit follow the clock in use (tests move a fake one).
#include "console/devicewnd/BoxForm.h"
#include "console/model/XBoxIoChannelMgr.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableView;

namespace qvsys {
struct SYSTEMTIME;
}

namespace qvconsole {

class CChannelCaptureWriter;
class CKeyedRowsModel;
class CXBoxIoChannel;
class CXBoxIoChannelMsg;

class CBoxFormIoChannel : public CBoxForm {
public:
    // Controls and commands by their ids.
    enum : int {
        kIdList = 1000, kIdCombo = 1012, kIdQuery = 1013, kIdCounters = 1024, kIdRecord = 1028,
        kIdFilterCheck = 1030, kIdFilterText = 1031, kIdInterval = 1034, kIdApply = 1039,
        kIdBlank = 1041, kIdRefreshList = 1059, kIdECatchOn = 1072, kIdECatchOff = 1073,
        kIdPollCheck = 1107, kIdClear = 40001, kIdSave = 40002, kIdCopy = 40003,
    };
    static constexpr std::uint32_t kRecordTimer = 0;
    static constexpr std::uint32_t kPollTimer = 1;
    // How often the two timers look at the clock.
    static constexpr std::uint32_t kPaceMs = 200;
    static constexpr std::size_t kMaxKept = 4096;
    static constexpr int kMaxRows = 4096;
    static constexpr std::uint32_t kRowDumpLimit = 512;
    static constexpr std::uint32_t kFileDumpLimit = 4096;
    static constexpr std::uint64_t kRecordLimitTicks = 1800; // one-second ticks: 30 minutes
    static constexpr std::int32_t kMinInterval = 5;
    static constexpr int kMaxCopyRows = 50;

    explicit CBoxFormIoChannel(CBoxDoc& doc, QWidget* parent = nullptr);
    ~CBoxFormIoChannel() override;

    // Buttons, check boxes, menu commands.
    void OnCommand(int id);
    void RefreshChannelList();
    void OnCbnSelchangeComboChannels();
    void QueryChannel();
    void OnPollCheck();
    void OnRecord();
    void OnFilterCheck();
    void OnApplyFilter();
    void ClearMessages();
    void SaveMessages();
    void CopyMessages();
    void SendECatchCommand(int id);

    void OnBoxData(qvsys::WPARAM wParam, qvsys::LPARAM lParam) override;
    void OnTimer(std::uint32_t timerId) override;

    // The proposed capture file name: name[SN]yyyymmdd_hhmmss, empty when it would hold a
    // character that a file name cannot.
    static std::string ProposedFileName(const std::string& name, const std::string& sn,
                                        const qvsys::SYSTEMTIME& now);

    // Seams: the save dialog (GBK proposed name in, nullopt: cancelled) and the clipboard.
    using PathChooser =
        std::function<std::optional<std::filesystem::path>(QWidget*, const std::string& proposed)>;
    using ClipboardWriter = std::function<void(const std::string& gbk)>;
    void SetPathChooser(PathChooser chooser) { m_chooser = std::move(chooser); }
    void SetClipboardWriter(ClipboardWriter writer) { m_clipboard = std::move(writer); }

    // Controls by id (GBK texts); setting a check state runs no handler.
    void SetControlText(int id, const std::string& text);
    std::string ControlText(int id) const;
    void SetChecked(int id, bool on);
    bool IsControlEnabled(int id) const;
    // Selects a combo item as the user does (the selection handler runs).
    void SelectComboItem(int index);
    int ComboCount() const;
    std::string ComboText(int index) const;

    // The context menu of the list; the caller owns it.
    QMenu* BuildContextMenu();

    const CKeyedRowsModel& Model() const { return *m_pModel; }
    QTableView* List() const { return m_pList; }
    const CXBoxIoChannel* CurrentChannel() const { return m_pCurrent; }
    std::size_t KeptCount() const { return m_kept.size(); }
    bool IsRecording() const { return m_pRecorder != nullptr; }
    std::uint64_t RecordTicks() const { return m_nRecordTicks; }
    std::int32_t Interval() const { return m_nInterval; }
    std::uint32_t QueryCount() const { return m_nQ; }
    std::uint32_t AnswerCount() const { return m_nA; }
    const std::string& FilterText() const { return m_strFilter; }

private:
    struct TKept {
        std::uint64_t id = 0;
        std::unique_ptr<CXBoxIoChannelMsg> msg;
    };

    void BuildControls();
    void FillChannelCombo();
    // The link when a command may send; the message box when it may not.
    CRMClientWnd* CheckLink();
    // The combo's channel for a command, with the messages of a missing choice.
    CXBoxIoChannel* CheckedComboChannel();
    CXBoxIoChannel* ComboChannel(int index) const;
    void SendChannelMsg(CRMClientWnd& link, std::int32_t kind, std::int32_t param,
                        const CXBoxIoChannel& channel);
    void PollTick();
    // The interval edit as a number; below the minimum it is written back as the minimum.
    std::int32_t ReadInterval();
    void StartPollTimer();
    void ShowCounters();
    void StartRecording(const std::filesystem::path& path);
    void StopRecording();
    void ShowMessage(const CXBoxIoChannelMsg& msg, std::uint64_t id, bool redisplay);
    const CXBoxIoChannelMsg* FindKept(std::uint64_t id) const;
    std::string CurrentName() const;
    // The save dialog; a path the user can open, or nullopt.
    std::optional<std::filesystem::path> ChoosePath(const std::string& proposed);

    CXBoxIoChannelMgr m_channels;
    CXBoxIoChannel* m_pCurrent = nullptr;
    std::deque<TKept> m_kept;
    std::uint64_t m_nNextId = 1;
    std::unique_ptr<CChannelCaptureWriter> m_pRecorder;
    std::uint64_t m_nRecordTicks = 0;
    std::uint64_t m_recordStartMs = 0;
    std::int32_t m_nInterval = 10;
    std::uint64_t m_pollDueMs = 0;
    std::uint32_t m_nQ = 0;
    std::uint32_t m_nA = 0;
    std::string m_strFilter;
    PathChooser m_chooser;
    ClipboardWriter m_clipboard;

    QPushButton* m_pRefresh = nullptr;
    QComboBox* m_pCombo = nullptr;
    QPushButton* m_pQuery = nullptr;
    QPushButton* m_pRecord = nullptr;
    QCheckBox* m_pBlank = nullptr;
    QCheckBox* m_pFilterCheck = nullptr;
    QLineEdit* m_pFilterText = nullptr;
    QPushButton* m_pApply = nullptr;
    QCheckBox* m_pPollCheck = nullptr;
    QLineEdit* m_pInterval = nullptr;
    QLineEdit* m_pCounters = nullptr;
    CKeyedRowsModel* m_pModel = nullptr;
    QTableView* m_pList = nullptr;
};

} // namespace qvconsole
