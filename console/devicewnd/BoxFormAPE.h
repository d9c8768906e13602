#pragma once
// CBoxFormAPE: the "应用事件" page. Asks the platform for a gateway's app events of a
// time range (KMsg 6001), lists the newest 4096 with copies of them, shows one in the
// detail dialog and exports the list as text.
#include "console/devicewnd/BoxForm.h"

#include "common/wire/AppEvent.h"

#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>

class QMenu;
class QTableView;

namespace qvconsole {

class CCVEventDetailDlg;
class CCVEventQueryDlg;
class CRecordRowsModel;
struct TRecordRow;

class CBoxFormAPE : public CBoxForm {
public:
    enum : int { kIdClear = 40001, kIdToggleScroll = 40002, kIdQuery = 40003, kIdDetail = 40004, kIdExport = 40005 };
    static constexpr std::size_t kMaxRows = 4096;

    // Runs the query dialog and returns its QDialog result (tests answer it).
    using QueryRunner = std::function<int(CCVEventQueryDlg&)>;
    // The export file chosen in a save dialog; empty: cancelled.
    using PathChooser = std::function<std::filesystem::path()>;

    explicit CBoxFormAPE(CBoxDoc& doc, QWidget* parent = nullptr);
    ~CBoxFormAPE() override;

    // "查询": nothing at all while the link is missing or down; else the query dialog and,
    // when confirmed, 6001 with from as param and to as the third integer.
    void Query();
    // "清空": the page's rows and copies only.
    void ClearRows();
    void ToggleScroll() { m_bScroll = !m_bScroll; }
    // "记录详情": the remembered row's event in the detail dialog.
    void ShowDetail();
    // "导出到文本文件".
    void ExportText();
    void OnCommand(int id);
    // lParam 0 rebuilds the rows from the gateway's events; other values are ignored.
    void OnBoxData(qvsys::WPARAM wParam, qvsys::LPARAM lParam) override;

    static TRecordRow MakeRow(const qvwire::TAppEvent& event);
    // Writes the header line and the rows as shown (GBK, CR LF); false when the file
    // cannot be created.
    static bool AppEventExportTxt(const std::filesystem::path& path, const CRecordRowsModel& rows);

    QMenu* BuildContextMenu();
    void SetQueryRunner(QueryRunner runner) { m_runQuery = std::move(runner); }
    void SetPathChooser(PathChooser chooser) { m_chooser = std::move(chooser); }

    const CRecordRowsModel& Model() const { return *m_pModel; }
    QTableView* List() const { return m_pList; }
    const std::deque<qvwire::TAppEvent>& Copies() const { return m_lstCopies; }
    CCVEventDetailDlg* DetailDlg() const { return m_pDetailDlg.get(); }

    int m_nSelected = -1;
    bool m_bScroll = true;

private:
    void OnRClickList(const QPoint& pos);
    std::filesystem::path ChoosePath();

    CRecordRowsModel* m_pModel = nullptr;
    QTableView* m_pList = nullptr;
    std::deque<qvwire::TAppEvent> m_lstCopies;
    std::unique_ptr<CCVEventDetailDlg> m_pDetailDlg;
    QueryRunner m_runQuery;
    PathChooser m_chooser;
};

} // namespace qvconsole
