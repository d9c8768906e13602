#pragma once
// CBoxesRxCommST0Wnd: the disconnection statistics window. One KMsg 6004 asks the platform
// how often each listed gateway came online and went offline within the chosen time
// window; the reply fills the count columns; the list exports as CSV.
#include "console/fleet/FleetListWnd.h"

#include "common/wire/KMsg.h"

class QComboBox;

namespace qvconsole {

class CBoxesRxCommST0Wnd : public CFleetListWnd {
public:
    static constexpr int kTemplateId = 1094;
    static constexpr const char* kCaption = "断线统计报告";
    enum : int { ID_FILTER = 41000, ID_EXPORT = 41001 };

    explicit CBoxesRxCommST0Wnd(QWidget* parent);

    // Rebuilds the list from the model; the count columns stay empty.
    void FillDeviceList();
    void OnStatisticsReply(const qvwire::TKMsg& msg);
    // Button 1013 "查询".
    void OnQuery();
    QComboBox* TimeWindow() const { return m_pCombo; }

    std::vector<TFleetMenuEntry> MenuEntries() const override;
    void OnCommand(int id) override;

private:
    QComboBox* m_pCombo;
};

} // namespace qvconsole
