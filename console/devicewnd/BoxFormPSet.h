#pragma once
// CBoxFormPSet: the "设备参数集" page. Fetches the gateway's IO acquisition devices (KMsg
// 50010), and the parameters of the chosen one (50011), and lists them.
#include "console/devicewnd/BoxForm.h"
#include "console/devicewnd/IoIed.h"

#include <vector>

class QComboBox;
class QMenu;
class QTableView;

namespace qvconsole {

class CDiagRowsModel;

class CBoxFormPSet : public CBoxForm {
public:
    enum : int { kIdRefresh = 1109, kIdQuery = 40000 };

    explicit CBoxFormPSet(CBoxDoc& doc, QWidget* parent = nullptr);

    // "刷新": sends 50010.
    void RefreshIedList();
    // "查询": sends 50011 for the selected IED.
    void QueryParams();
    // wParam 13: lParam 0 loads the IED list, 1 takes the queued parameter replies.
    void OnBoxData(qvsys::WPARAM wParam, qvsys::LPARAM lParam) override;
    void LoadIedList();
    // Shows the selected IED's parameters as last parsed.
    void OnIedChange();
    // The first IED named so, ignoring case; null when none.
    TIoIed* FindIed(const std::string& name);

    QMenu* BuildContextMenu();
    const std::vector<TIoIed>& Ieds() const { return m_ieds; }
    QComboBox* IedCombo() const { return m_pCombo; }
    const CDiagRowsModel& Model() const { return *m_pModel; }

private:
    void TakeParamReplies();
    TIoIed* SelectedIed();
    void ShowParams(const TIoIed& ied);
    bool CheckLink();
    void SendRequest(std::int32_t kind, const std::string& text);

    std::vector<TIoIed> m_ieds;
    QComboBox* m_pCombo = nullptr;
    CDiagRowsModel* m_pModel = nullptr;
    QTableView* m_pList = nullptr;
};

} // namespace qvconsole
