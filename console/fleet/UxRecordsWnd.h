#pragma once
// CUxRecordsWnd: the platform's operation records of a chosen time range (KMsg 6003). The
// dispatcher replaces the record list and tells the window with WM_BOX_DATA (0, 0).
// CUxRecordQueryDlg: the range, remembered for the run.
#include "console/devicewnd/CVEventQueryDlg.h"
#include "console/fleet/FleetListWnd.h"

#include "common/sys/MsgTarget.h"
#include "common/wire/UxRecord.h"

#include <deque>

namespace qvconsole {

class CUxRecordQueryDlg : public CCVEventQueryDlg {
public:
    static constexpr int kTemplateId = 1088;
    explicit CUxRecordQueryDlg(QWidget* parent);
};

class CUxRecordsWnd : public CFleetListWnd, public qvsys::CMsgTarget {
public:
    static constexpr int kTemplateId = 360;
    static constexpr const char* kCaption = "操作记录";
    enum : int { ID_QUERY = 47001 };

    explicit CUxRecordsWnd(QWidget* parent);

    void ClearRecords() { m_lstRecords.clear(); }
    void SetRecords(std::deque<qvwire::TUxRecord>&& records) { m_lstRecords = std::move(records); }
    void OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam) override;

    std::vector<TFleetMenuEntry> MenuEntries() const override;
    void OnCommand(int id) override;

    std::deque<qvwire::TUxRecord> m_lstRecords;
};

} // namespace qvconsole
