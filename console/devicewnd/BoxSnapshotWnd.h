#pragma once
// CBoxSnapshotWnd: "条件搜索查看快照", a search of the gateway's points by name or
// description whose results (at most 200 rows) show their values, refreshed every second.
// Closing hides it and empties the results; the point list page owns it.
#include "common/sys/MsgTarget.h"

#include <QDialog>

#include <cstdint>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QTableView;

namespace qvconsole {

class CTextRowsModel;
class CXBox;
class CXSensor;

class CBoxSnapshotWnd : public QDialog, public qvsys::CMsgTarget {
public:
    static constexpr std::uint32_t kRefreshTimer = 0;
    static constexpr std::uint32_t kRefreshMs = 1000;
    static constexpr int kMaxRows = 200;
    static constexpr int kBandHeight = 72;
    enum Column : int { kColNo, kColPos, kColName, kColDesc, kColValue, kColTime, kColQuality };

    CBoxSnapshotWnd(CXBox& box, QWidget* parent = nullptr);
    ~CBoxSnapshotWnd() override;

    // Refills the history, puts the run's last search text in the edit and shows.
    void Open();
    // "搜索" and "清空搜索记录".
    void OnSearch();
    void OnClearHistory();
    // Closing: hidden, list and label emptied.
    void OnClose();
    // The points may be gone: empties the list and the label.
    void ClearResults();
    // The value columns of every row that carries a point.
    void RefreshValues();

    void SetSearchText(const std::string& gbk);
    std::string SearchText() const;
    // 0 by name, 1 by description.
    void SetSearchBy(int choice);
    std::vector<std::string> HistoryItems() const;
    std::string LabelText() const;
    const CTextRowsModel& Model() const { return *m_pModel; }
    CXSensor* RowPoint(int row) const;

    void OnMessage(std::uint32_t, qvsys::WPARAM, qvsys::LPARAM) override {}
    void OnTimer(std::uint32_t timerId) override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override { OnClose(); }

private:
    void Fill();

    CXBox& m_box;
    bool m_bShownOnce = false;
    QComboBox* m_pText;
    QComboBox* m_pBy;
    QLabel* m_pLabel;
    QTableView* m_pList;
    CTextRowsModel* m_pModel;
    std::vector<CXSensor*> m_rowPoints;   // null for the "only the first 200" row
};

} // namespace qvconsole
