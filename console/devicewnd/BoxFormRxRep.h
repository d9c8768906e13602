#pragma once
// CBoxFormRxRep: the "接入管理" page. Shows the platform's receive statistics of the gateway
// (KMsg 6000) and the gateway's wireless-module status samples (KMsg 50003).
#include "console/devicewnd/BoxForm.h"

#include "common/wire/DeviceReplyRecords.h"

#include <string>
#include <vector>

class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QTableView;

namespace qvconsole {

class CDiagRowsModel;
class CKVCurveCtrl;
class TBoxRxStatus;
struct TRxStatusRec;

class CBoxFormRxRep : public CBoxForm {
public:
    enum : int { kIdQueryStatus = 1013, kIdQuerySamples = 1014, kIdClear = 40001, kIdChartQuery = 40010 };

    explicit CBoxFormRxRep(CBoxDoc& doc, QWidget* parent = nullptr);

    // "查询": 6000 when the link is connected; otherwise nothing.
    void QueryStatus();
    // "在线查询": 50003 with param 1 when the link is connected; otherwise nothing.
    void QuerySamples();
    // "清空" of the status list.
    void ClearStatusRows();
    void OnCommand(int id);
    // lParam 0: statistics and status list; lParam 1: sample list; others nothing.
    void OnBoxData(qvsys::WPARAM wParam, qvsys::LPARAM lParam) override;
    // The chart's right click (WM_RBUTTONDOWN posted by the chart).
    void OnPageMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam) override;

    static std::vector<std::string> StatusRow(const TRxStatusRec& rec);
    static std::vector<std::string> SampleRow(const qvwire::TSwrSample& sample);
    // The counters text of the statistics ("接收包数:..."), CR LF line ends.
    static std::string CountersText(const TBoxRxStatus& status);

    QMenu* BuildContextMenu();
    const CDiagRowsModel& StatusModel() const { return *m_pStatusModel; }
    const CDiagRowsModel& SampleModel() const { return *m_pSampleModel; }
    // The texts of the up and down traffic and counter edits (GBK).
    const std::string& UpText() const { return m_strUp; }
    const std::string& DownText() const { return m_strDown; }
    const std::string& Counters() const { return m_strCounters; }
    CKVCurveCtrl* Chart() const { return m_pChart; }
    int m_nSelected = -1;

private:
    void ShowStatistics();
    void FillSamples();
    void OnRClickList(const QPoint& pos);

    CDiagRowsModel* m_pStatusModel = nullptr;
    CDiagRowsModel* m_pSampleModel = nullptr;
    QTableView* m_pStatusList = nullptr;
    QTableView* m_pSampleList = nullptr;
    QLineEdit* m_pUp = nullptr;
    QLineEdit* m_pDown = nullptr;
    QPlainTextEdit* m_pCounters = nullptr;
    CKVCurveCtrl* m_pChart = nullptr;
    std::string m_strUp;
    std::string m_strDown;
    std::string m_strCounters;
};

} // namespace qvconsole
