#pragma once
// CXUpdateBPatchWnd: sends one upgrade task to gateways. The operator chooses a task, asks
// the platform which version of the task's driver each listed gateway runs, then orders
// the download on one gateway or on every gateway whose driver is older than the task's.
#include "console/fleet/FleetListWnd.h"
#include "console/model/XUpdateBPatchTaskMgr.h"

#include <cstdint>
#include <string>
#include <vector>

class QLineEdit;

namespace qvwire {
struct TKMsg;
}

namespace qvconsole {

class CRMFrame;

// The JSON of a download order (command 300) for one gateway, with its own session id.
std::string PatchTaskCommand(const CXUpdateBPatchTask& task, const std::string& sn, const std::string& ssid);
// The data of a version check (KMsg 6304) for the task's driver on these gateways.
std::string PatchRefreshRequest(std::int32_t kind, const std::string& file, const std::vector<std::string>& sns);

class CXUpdateBPatchWnd : public CFleetListWnd {
public:
    static constexpr int kTemplateId = 1089;
    static constexpr const char* kCaption = "升级任务 批量设定";
    static constexpr std::size_t kMaxRows = 4098;
    enum : int {
        ID_RUN_SELECTED = 40000,
        ID_RUN_ALL = 40001,
        ID_REFRESH = 40004,
        ID_FILTER = 40005,
        ID_FILTER_UPGRADE = 40006,
    };

    explicit CXUpdateBPatchWnd(QWidget* parent);

    std::vector<TFleetMenuEntry> MenuEntries() const override;
    void OnCommand(int id) override;

    void FillDeviceList();
    void OnChooseTask();
    void OnRefreshState();
    void OnRunSelected();
    void OnRunAll();
    void OnRefreshReply(const qvwire::TKMsg& msg);
    void OnPlatformReply(const std::vector<std::uint8_t>& payload);
    void OnGatewayReply(const std::vector<std::uint8_t>& payload);
    void LogStatus(const std::string& text);

    QLineEdit* TaskLine() const { return m_pTaskLine; }
    QLineEdit* StatusLine() const { return m_pStatus; }
    const CXUpdateBPatchTask& Task() const { return m_task; }

private:
    void SendTask(const std::string& sn);

    CXUpdateBPatchTask m_task;
    std::uint8_t m_bTaskChosen = 0;
    std::int64_t m_tmRefresh = 0;
    QLineEdit* m_pTaskLine = nullptr;
    QLineEdit* m_pStatus = nullptr;
};

} // namespace qvconsole
