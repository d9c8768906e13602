#pragma once
// CBoxFormDXInfo: the "运行参数" view of the field forwarding page. Lists the gateway's
// forwarding objects with their items, and pauses or resumes one object (KMsg 50063).
#include "console/devicewnd/BoxForm.h"

#include <string>

class QMenu;
class QTableView;

namespace qvconsole {

class CDiagRowsModel;

class CBoxFormDXInfo : public CBoxForm {
public:
    enum : int {
        kIdRefresh = 50003, kIdCopyRows = 40014,
        kIdPause10 = 53015, kIdPause30 = 53014, kIdPause60 = 53013, kIdResume = 53012,
    };

    explicit CBoxFormDXInfo(CBoxDoc& doc, QWidget* parent = nullptr);

    // Rebuilds the rows from the gateway's run parameters and forgets the remembered row.
    void OnBoxData(qvsys::WPARAM wParam, qvsys::LPARAM lParam) override;
    // 50021 with parameter 1, when the link is connected.
    void Refresh();
    // One of the four pause commands, for the remembered row's object.
    void PauseObject(int id);
    void OnCommand(int id);
    // Remembers the first selected row and builds the menu for it; the caller owns it.
    QMenu* BuildContextMenu();
    // The selected rows, cells joined by tabs, each row ending in CR LF (GBK).
    std::string SelectedRowsText() const;
    void CopySelectedRows();

    // The pause body: int32 10, int32 seconds, object name, empty text.
    static std::string PauseBody(std::int32_t seconds, const std::string& object);
    // Seconds of a pause command; -1 for any other id.
    static std::int32_t PauseSeconds(int id);

    const CDiagRowsModel& Model() const { return *m_pModel; }
    QTableView* List() const { return m_pList; }
    int m_nSelected = -1;

private:
    void OnRClickList(const QPoint& pos);

    CDiagRowsModel* m_pModel = nullptr;
    QTableView* m_pList = nullptr;
};

// Puts GBK text on the clipboard as text.
void CopyTextToClipboard(QWidget* window, const std::string& text);
// The given rows of a model, cells joined by tabs, each row ending in CR LF.
std::string RowsText(const CDiagRowsModel& model, const std::vector<int>& rows);

} // namespace qvconsole
