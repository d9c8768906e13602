#pragma once
// CBoxCfgAPatchWnd: the batch device-parameter window. It lists the followed gateways with
// three platform-side settings (time synchronisation, data and event push) and changes
// them for the chosen gateway or for every listed one with platform command 32.
#include "console/fleet/FleetListWnd.h"

#include <cstdint>

namespace qvconsole {

class CBoxCfgAPatchWnd : public CFleetListWnd {
public:
    static constexpr int kTemplateId = 359;
    static constexpr const char* kCaption = "设备参数批量设置";
    // The list stops once a row was added while more than this many were listed.
    static constexpr std::size_t kRowCap = 2050;
    enum : int { ID_REFRESH = 40004 };

    explicit CBoxCfgAPatchWnd(QWidget* parent);

    void FillList();
    std::vector<TFleetMenuEntry> MenuEntries() const override;
    void OnCommand(int id) override;
};

} // namespace qvconsole
