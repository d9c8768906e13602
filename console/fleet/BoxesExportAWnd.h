#pragma once
// CBoxesExportAWnd: the device information window. It lists the followed gateways with
// their cellular and runtime facts, asks the platform for fresh facts of all of them in
// one KMsg 6400, exports the list as CSV and restarts one or all gateways (command 1090).
#include "console/fleet/FleetListWnd.h"

#include "common/wire/KMsg.h"

namespace qvconsole {

class CBoxesExportAWnd : public CFleetListWnd {
public:
    static constexpr int kTemplateId = 1092;
    static constexpr const char* kCaption = "设备信息 批量导出";
    enum : int {
        ID_REFRESH = 41000,
        ID_EXPORT = 41001,
        ID_SOFT_RESTART = 41002,
        ID_SOFT_RESTART_ALL = 41003,
        ID_DEVICE_RESTART = 41004,
        ID_DEVICE_RESTART_ALL = 41005,
    };

    explicit CBoxesExportAWnd(QWidget* parent);

    // Rebuilds the list from the model.
    void FillDeviceList();
    // Applies a kind-6400 reply; other kinds are ignored.
    void OnDeviceInfoReply(const qvwire::TKMsg& msg);

    std::vector<TFleetMenuEntry> MenuEntries() const override;
    void OnCommand(int id) override;

private:
    void Refresh();
    void Restart(bool all, std::int32_t operation);
};

} // namespace qvconsole
