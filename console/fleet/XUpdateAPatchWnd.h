#pragma once
// CXUpdateAPatchWnd: the followed gateways with their firmware versions. The operator
// allows or forbids the platform's automatic firmware upgrade for one gateway or for all
// listed ones, sees each gateway's upgrade task and exports the versions as CSV; a double
// click opens the gateway's own upgrade window.
#include "console/fleet/FleetListWnd.h"

#include <cstdint>
#include <string>

class QCheckBox;

namespace qvwire {
struct TKMsg;
}

namespace qvconsole {

class CXUpdateAPatchWnd : public CFleetListWnd {
public:
    static constexpr int kTemplateId = 1084;
    static constexpr const char* kCaption = "设备固件自动升级 批量设定";
    static constexpr std::size_t kMaxRows = 4097;
    enum : int {
        ID_SET_SELECTED = 40000,
        ID_SET_ALL = 40001,
        ID_CLEAR_SELECTED = 40002,
        ID_CLEAR_ALL = 40003,
        ID_REFRESH = 40004,
        ID_EXPORT = 40005,
    };

    explicit CXUpdateAPatchWnd(QWidget* parent);

    std::vector<TFleetMenuEntry> MenuEntries() const override;
    void OnCommand(int id) override;

    // The caption with the platform's firmware version, then shown.
    void ShowWithServerVersion();
    void FillDeviceList();
    void OnFilterDisplay();
    void OnRefresh();
    void OnAutoUpgradeListReply(const qvwire::TKMsg& msg);
    void OnAutoUpgradeSetReply(const qvwire::TKMsg& msg);
    void OnExportCsv();

    // Check box 1114 "仅显示需要升级的设备".
    QCheckBox* UpgradeOnlyCheck() const { return m_pUpgradeOnly; }

protected:
    void OnRowChosen() override;

private:
    void SetCaption();
    void SetSelected(std::int32_t allow);
    void SetAll(std::int32_t allow);

    QCheckBox* m_pUpgradeOnly = nullptr;
};

} // namespace qvconsole
