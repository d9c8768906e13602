#pragma once
// CBoxesExportProjectWnd: the followed gateways with the version of their acquisition
// structure library; fetches libraries (KMsg 50060) and exports the IO objects of one or
// all gateways as CSV files.
#include "console/fleet/FleetListWnd.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace qvconsole {

class CXBox;

// IoObjectListCsv of a gateway: "name,channel,device,name.channel.device" per IO object.
std::string IoObjectListCsv(const CXBox& box);

class CBoxesExportProjectWnd : public CFleetListWnd {
public:
    static constexpr int kTemplateId = 1102;
    static constexpr const char* kCaption = "设备信息 批量导出";
    enum : int { ID_REFRESH = 41000, ID_EXPORT = 41001, ID_EXPORT_ALL = 41002, ID_FETCH = 41003, ID_FETCH_ALL = 41004 };

    explicit CBoxesExportProjectWnd(QWidget* parent);

    void FillDeviceList();
    // Column 4 of the first row showing the SN (any case).
    void SetLibraryVersion(const std::string& sn, std::uint32_t version);

    std::vector<TFleetMenuEntry> MenuEntries() const override;
    void OnCommand(int id) override;

private:
    void ExportOne();
    void ExportAll();
    void Fetch(bool all);
};

} // namespace qvconsole
