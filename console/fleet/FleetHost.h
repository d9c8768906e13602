#pragma once
// What the fleet administration windows need of the running console: the platform link
// window, the navigation pane's filter and the gateway's window and tree item. The shell
// installs its main frame as the host; without one, there is no link and no pane.
// Also the windows' common steps: the link check, the confirmation and the CSV export.
#include <cstdint>
#include <functional>
#include <string>

class QWidget;

namespace qvconsole {

class CRMClientWnd;
class CXBox;
class CXDb;
class CXUpdateBPatchTaskMgr;
struct TNaviFilter;

class IFleetHost {
public:
    virtual ~IFleetHost() = default;
    // The platform link window, null while there is none.
    virtual CRMClientWnd* RMClient() { return nullptr; }
    // The navigation pane's filter, null while the pane does not exist.
    virtual const TNaviFilter* NaviFilter() { return nullptr; }
    // Closes the gateway's open device window (ID_FILE_CLOSE).
    virtual void CloseBoxWindow(CXBox& /*box*/) {}
    // Deletes the gateway's item from the navigation tree.
    virtual void DeleteBoxItem(CXBox& /*box*/) {}
    // The main window's registry id, the handle programs started for the console get; 0: none.
    virtual std::uint64_t MainWndId() { return 0; }
    // The operator's upgrade task list, null while there is none.
    virtual CXUpdateBPatchTaskMgr* PatchTasks() { return nullptr; }
};

IFleetHost& FleetHost();
// Installs the host (null: none); the caller keeps it alive while installed.
void SetFleetHost(IFleetHost* host);
// The box list of the application (null before one exists).
CXDb* FleetBoxList();

// The link window when it is connected. Otherwise shows "通讯异常!" (no link window) or
// "通讯中断!" (not connected), caption "提示", and returns null.
CRMClientWnd* CheckFleetLink(QWidget* owner);
// The link window when it is connected, else null; shows nothing.
CRMClientWnd* ConnectedFleetLink();

// A send the link refused as too large (kRMSendTooLarge): nothing went out, and the user
// is told so. Other results show nothing.
void ReportFleetSend(int rc, QWidget* owner);

// "您确认要进行该操作吗?" (Yes/No, caption "提示"): true only for Yes.
bool ConfirmFleetOperation(QWidget* owner);

// Asks for a file with the filter (Windows form, GBK), appends ".csv" unless the name ends
// so in any case, and writes the bytes made by `build` in one block. A cancelled choice
// writes nothing; a file that cannot be created is skipped silently.
void ExportFleetCsv(QWidget* owner, const std::string& filter, const std::function<std::string()>& build);

} // namespace qvconsole
