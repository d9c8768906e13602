/*
 * Keeps the pointer to the installed host and gives the windows their shared steps on top of it.
 * While no host is set, FleetHost returns a plain IFleetHost whose defaults report no link and no
 * pane, so callers need no null test for the host itself. The link helpers ask the host anew on
 * each call.
 */
#include "console/fleet/FleetHost.h"

#include "common/sys/MessageBox.h"
#include "common/ui/FileChooser.h"
#include "console/model/CsvExport.h"
#include "console/model/VQAppState.h"
#include "console/model/XDb.h"
#include "console/platform/RMClientWnd.h"

#include <QWidget>

namespace qvconsole {

namespace {

IFleetHost g_noHost;
IFleetHost* g_host = nullptr;

} // namespace

IFleetHost& FleetHost()
{
    return g_host ? *g_host : g_noHost;
}

void SetFleetHost(IFleetHost* host)
{
    g_host = host;
}

CXDb* FleetBoxList()
{
    // The application keeps ownership of the list; callers get a plain pointer that may be null.
    return App().m_pXDb.get();
}

CRMClientWnd* CheckFleetLink(QWidget* owner)
{
    CRMClientWnd* link = FleetHost().RMClient();
    if (!link) {
        qvsys::QvMessageBox("通讯异常!", "提示", qvsys::MB_OK, owner);
        return nullptr;
    }
    if (!link->IsConnected()) {
        qvsys::QvMessageBox("通讯中断!", "提示", qvsys::MB_OK, owner);
        return nullptr;
    }
    return link;
}

CRMClientWnd* ConnectedFleetLink()
{
    CRMClientWnd* link = FleetHost().RMClient();
    return link && link->IsConnected() ? link : nullptr;
}

void ReportFleetSend(int rc, QWidget* owner)
{
    if (rc == kRMSendTooLarge)
        qvsys::QvMessageBox("数据太大,无法发送!", "提示", qvsys::MB_OK, owner);
}

bool ConfirmFleetOperation(QWidget* owner)
{
    return qvsys::QvMessageBox("您确认要进行该操作吗?", "提示", qvsys::MB_YESNO, owner) == qvsys::IDYES;
}

void ExportFleetCsv(QWidget* owner, const std::string& filter, const std::function<std::string()>& build)
{
    // The file is chosen first, so the text is built only when it will be used.
    const auto chosen = qvui::ChooseSaveFile(filter, owner);
    if (!chosen)
        return;
    WriteCsvFile(CsvExportPath(*chosen), build());
}

} // namespace qvconsole
