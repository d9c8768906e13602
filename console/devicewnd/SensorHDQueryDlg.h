#pragma once
// CSensorHDQueryDlg: "查询条件设置", the history of one point of a gateway over a chosen time
// range, as a table or a trend chart, with CSV and BMP exports. The history comes from the
// time-series database through the history query thread, or from the platform (KMsg 2001)
// through the point list page, by the logon's history source flags. Closing only hides it.
#include "common/sys/MsgTarget.h"
#include "console/platform/ZTQueryTask.h"

#include <QDialog>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

class QAbstractButton;
class QCheckBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QTableView;
class CZTLibTaskMgr;

namespace qvwire {
class CBinArchive;
}

namespace qvconsole {

class CHistoryRowsModel;
class CKVCurveCtrl;
class CXBox;
class CXSensor;

class CSensorHDQueryDlg : public QDialog, public qvsys::CMsgTarget {
public:
    enum Control : int {
        kIdQuery = 1013, kIdTimeout = 1039, kIdStart = 1058, kIdEnd = 1060,
        kIdToday = 1061, kIdThisMonth = 1062, kIdYesterday = 1063, kIdThreeDays = 1064,
        kIdLastMonth = 1065, kIdDayBack = 1066, kIdDayForward = 1067, kIdMonthBack = 1068,
        kIdMonthForward = 1069, kIdTable = 1070, kIdChart = 1071, kIdHour1 = 1072, kIdHour2 = 1073,
        kIdHour4 = 1074, kIdHour8 = 1075, kIdDiff = 1114, kIdFilterBad = 1115, kIdZeroSteps = 1116,
        kCmdExportCsv = 40001, kCmdExportBmp = 40002,
    };
    static constexpr std::uint32_t kCountdownTimer = 1;
    static constexpr const char* kCurveName = "MyCurve";
    static constexpr int kMinTimeout = 30;
    static constexpr int kMaxTimeout = 300;
    // Asks where to save; the filter is the dialog's (GBK, "name(*.ext)|*.ext|"). An empty
    // path cancels.
    using PathChooser = std::function<std::filesystem::path(const std::string& filter)>;

    CSensorHDQueryDlg(CXBox& box, QWidget* parent = nullptr);
    ~CSensorHDQueryDlg() override;

    // The time-out every dialog created from now on starts with (30 when the process starts).
    static int& DefaultTimeout();

    // The point list page sets the point before every showing.
    void SetSensor(CXSensor* point) { m_pSensor = point; }
    CXSensor* Sensor() const { return m_pSensor; }
    CXBox& Box() const { return m_box; }

    // The pickers, in seconds since 1970.
    void SetRange(std::int64_t start, std::int64_t end);
    std::int64_t PickerStart() const;
    std::int64_t PickerEnd() const;
    void SetTimeoutText(const std::string& gbk);
    std::string TimeoutText() const;

    // The buttons and boxes by control id (1013, 1061..1075, 1114..1116, 40001, 40002).
    void OnCommand(int id);
    void SetChecked(int id, bool on); // 1114..1116, with what a click does
    bool IsChecked(int id) const;

    void OnQuery();
    void OnQueryDone();
    // A KMSG_HISTORY_QUERY reply, positioned after its echo (point name and three strings).
    void ReadHistoryReply(qvwire::CBinArchive& ar);
    void OnTimer(std::uint32_t timerId) override;
    void OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam) override;

    void ShowTable();
    void ShowChart();
    void BuildTable();
    void BuildChart();
    void ExportCsv();
    void ExportBmp();
    void SetPathChooser(PathChooser chooser) { m_chooser = std::move(chooser); }

    // State for the owner and tests.
    const TZTQueryTask& Result() const { return *m_pResult; }
    bool IsPending() const { return m_pPending != nullptr; }
    int Countdown() const { return m_nCountdown; }
    std::int64_t ChartStamp() const { return m_tmChart; }
    std::string StatusText() const;
    bool QueryControlsEnabled() const;
    CKVCurveCtrl* Chart() const { return m_pChart; }
    QTableView* Table() const { return m_pTable; }
    const CHistoryRowsModel& TableModel() const { return *m_pModel; }

private:
    void BuildControls();
    QAbstractButton* AddButton(int id, const char* gbk, QWidget* parent);
    void RunDatabaseQuery(std::int64_t start, std::int64_t end, int timeout);
    void SendPlatformQuery(std::int64_t start, std::int64_t end);
    void EnableQueryControls(bool enable);
    void SetStatus(const std::string& gbk);
    void RebuildView();
    void ShowFailure(std::int32_t result);
    void OnTableMenu(const QPoint& pos, bool header);
    void OnChartMenu();
    std::filesystem::path ChoosePath(const std::string& filter, const char* ext);

    CXBox& m_box;
    CXSensor* m_pSensor = nullptr;
    int m_nTimeout;
    std::uint16_t m_nRequestNo = 0;
    const TZTQueryTask* m_pPending = nullptr; // identity only: the thread owns it until done
    std::unique_ptr<TZTQueryTask> m_pResult;
    std::shared_ptr<CZTLibTaskMgr> m_pResultQueue;
    int m_nCountdown = 0;
    bool m_bTableView = false;
    std::int64_t m_tmTable = 0;
    std::int64_t m_tmChart = 0;
    PathChooser m_chooser;

    std::map<int, QAbstractButton*> m_buttons;
    QDateTimeEdit* m_pStart = nullptr;
    QDateTimeEdit* m_pEnd = nullptr;
    QLineEdit* m_pTimeout = nullptr;
    QLabel* m_pStatus = nullptr;
    QStackedWidget* m_pViews = nullptr;
    QTableView* m_pTable = nullptr;
    CHistoryRowsModel* m_pModel = nullptr;
    CKVCurveCtrl* m_pChart = nullptr;
};

} // namespace qvconsole
