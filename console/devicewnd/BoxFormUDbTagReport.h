#pragma once
// CBoxFormUDbTagReport: one tab of the field data page. Lists the tags of the group chosen
// in the page's tree (all, or one tag type), asks the gateway for their values and opens
// the tag write and exception-capture windows for a tag.
#include <QWidget>

#include <string>
#include <utility>
#include <vector>

class QTableView;

namespace qvconsole {

class CBoxDoc;
class CReportUDbTagRecord;
class CUDbObject;
class CUDbTag;

class CBoxFormUDbTagReport : public QWidget {
public:
    // Command ids of the report's menu.
    enum : int { kCmdWrite = 40001, kCmdRefresh = 40002, kCmdECatch = 40003, kCmdCopy = 40007 };
    static constexpr int kIdReport = 1091;

    CBoxFormUDbTagReport(CBoxDoc& doc, QWidget* parent = nullptr);
    ~CBoxFormUDbTagReport() override;

    // Shows a group (null: none) for a tab index (0 all tags, 1-11 one type).
    void ShowGroup(CUDbObject* group, int tab);
    // Before a new library: nothing shown, tab -1, no tag.
    void Reset();
    // Values arrived: repaint.
    void Redraw();

    // A right click on a row (-1: none): chooses the row's tag and returns the menu to
    // show, (command, text) with 0 for a separator; empty for no menu.
    std::vector<std::pair<int, std::string>> OnRightClick(int row);
    void OnCommand(int id);

    CUDbObject* Group() const { return m_pGroup; }
    int TabIndex() const { return m_nTab; }
    CUDbTag* SelectedTag() const { return m_pTag; }
    bool NeedsRefill() const { return m_bRefill; }
    CReportUDbTagRecord& Record() const { return *m_pRecord; }
    QTableView* View() const { return m_pView; }

private:
    void SetRowCount(int rows);
    void OnContextMenu(const QPoint& pos);
    void Refresh();
    void Copy();

    CBoxDoc& m_doc;
    CUDbObject* m_pGroup = nullptr;
    CUDbTag* m_pTag = nullptr;
    int m_nTab = -1;
    bool m_bRefill = true;
    CReportUDbTagRecord* m_pRecord;
    QTableView* m_pView;
};

} // namespace qvconsole
