#pragma once
// CBoxFormDbSensor: "测点列表", the paged list of the gateway's points with their current
// values, inner page of the platform data page. From it the operator writes a value,
// searches points (in the page or in the snapshot window), exports the list as CSV and
// copies a point's details. It owns the windows it opens; they are hidden, not destroyed,
// when closed.
#include "common/sys/MsgTarget.h"

#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QTableView;

namespace qvconsole {

class CBoxDoc;
class CBoxFindSensorWnd;
class CBoxSnapshotWnd;
class CDbPointModel;
class CXBox;
class CXSensor;
class CXTagFODDlg;

class CBoxFormDbSensor : public QWidget, public qvsys::CMsgTarget {
public:
    enum Command : int {
        kCmdRefresh = 40001, kCmdWrite = 40002, kCmdQuery = 40003, kCmdFindInPage = 40004,
        kCmdSnapshot = 40005, kCmdExport = 40006, kCmdCopy = 40007,
    };
    static constexpr std::uint32_t kValueTimer = 1;
    static constexpr std::uint32_t kValueMs = 1000;
    static constexpr int kDefaultRows = 1000;
    static constexpr int kMinRows = 64;
    static constexpr int kMaxRows = 20000;

    // One entry of the right-click menu; id 0 is a separator.
    struct TMenuItem {
        int id = 0;
        std::string text;   // GBK
        bool enabled = true;
    };
    // Asks where to save the CSV; an empty path cancels.
    using PathChooser = std::function<std::filesystem::path()>;

    CBoxFormDbSensor(CBoxDoc& doc, QWidget* parent = nullptr);
    ~CBoxFormDbSensor() override;

    CXBox& Box() const;

    // Paging.
    void ComputePaging();
    void ShowPage(int page);
    void OnPrevPage();
    void OnNextPage();
    void OnJump();      // "跳"
    void OnSetRows();   // "设置"
    int PageCount() const { return m_nPageCount; }
    int CurrentPage() const { return m_nPage; }
    int RowsPerPage() const { return m_nRowsPerPage; }
    void SetPageEditText(const std::string& gbk);
    void SetRowsEditText(const std::string& gbk);
    std::string PageEditText() const;
    std::string RowsEditText() const;
    std::string PageLabelText() const;

    // Right click: the first selected row becomes the selected row; the menu's entries.
    void TakeSelectedRow();
    void SetSelectedRow(int row) { m_nSelRow = row; }
    std::vector<TMenuItem> MenuItems() const;
    void OnCommand(int id);

    // The in-page search: selects the rows of the current page whose point name holds the
    // text (any case), keeping earlier selections; the first is scrolled into view.
    void FindInPage(const std::string& text);
    // 40006 with the chooser's path; 40007 of the selected row.
    void ExportCsv();
    void CopySelected();
    void SetPathChooser(PathChooser chooser) { m_chooser = std::move(chooser); }

    const CDbPointModel& Model() const { return *m_pModel; }
    QTableView* List() const { return m_pList; }
    CXTagFODDlg* ValueWriteDlg() const { return m_pWriteDlg; }
    CBoxFindSensorWnd* FindWnd() const { return m_pFindWnd; }
    CBoxSnapshotWnd* SnapshotWnd() const { return m_pSnapshotWnd; }

    void OnBoxData(qvsys::WPARAM wParam, qvsys::LPARAM lParam);
    // The window is closing and its box may go before the page does: no more timer, rows or reads.
    void LetGoOfBox();
    void OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam) override;
    void OnTimer(std::uint32_t timerId) override;

private:
    void FillPage();
    void OnContextMenu(const QPoint& pos);
    CXSensor* SelectedPoint() const;
    std::filesystem::path ChooseCsvPath();

    CBoxDoc& m_doc;
    int m_nRowsPerPage = kDefaultRows;
    int m_nPageCount = 0;
    int m_nPage = 0;
    int m_nSelRow = -1;
    CXSensor* m_pLastPoint = nullptr;
    PathChooser m_chooser;

    CDbPointModel* m_pModel;
    QTableView* m_pList;
    QLineEdit* m_pPageEdit;
    QLineEdit* m_pRowsEdit;
    QLabel* m_pPageLabel;
    CXTagFODDlg* m_pWriteDlg = nullptr;
    CBoxFindSensorWnd* m_pFindWnd = nullptr;
    CBoxSnapshotWnd* m_pSnapshotWnd = nullptr;
};

} // namespace qvconsole
