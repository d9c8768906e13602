/*
 * Builds the semicolon-separated launch line for a port-mapping program from the console's logon
 * values and the gateway's SN, and starts the program. StartPortHub resolves the path, stops if
 * that program is already running, then lets PortHubStartOf choose how the password travels. The
 * outcome goes back to the caller as an EPortHubStart.
 */
#include "console/model/PortHubLaunch.h"

#include "common/sys/HandedSecret.h"
#include "common/sys/MessageBox.h"
#include "common/sys/Process.h"
#include "common/sys/WinFileNames.h"
#include "common/text/StringFormat.h"
#include "console/model/VQAppState.h"
#include "console/model/XBox.h"

namespace qvconsole {

std::string PortHubLaunchLine(const CXBox& box, bool withPassword)
{
    // The fields are positional: an omitted password still leaves its two semicolons, so the SN
    // stays the ninth field.
    const CVQAppState& app = App();
    return qvtext::FormatStdStringAny(" 1;%s;%d;%d;%s;%s;%s;%d;%s", app.m_strServer.c_str(),
                                      app.m_nServerPort, app.m_nServerPort1, app.m_strEnt.c_str(),
                                      app.m_strUser.c_str(), withPassword ? app.m_strPassword.c_str() : "", 0,
                                      box.m_strSN.c_str());
}

TPortHubStart PortHubStartOf(const std::string& windowsExeName, const CXBox& box)
{
    // One argument: a line with blanks stays whole.
    if (windowsExeName != kPortHubExe)
        return {{PortHubLaunchLine(box)}, {}};
    return {{PortHubLaunchLine(box, false)},
            {qvsys::HandedSecretEntry(qvsys::kPortHubPasswordVar, App().m_strPassword)}};
}

std::filesystem::path PortHubProgramPath(const std::string& windowsExeName)
{
    return App().m_strAppDir / qvsys::NativeFileName(windowsExeName);
}

EPortHubStart StartPortHub(const std::string& windowsExeName, const CXBox& box, QObject* owner)
{
    // The same path serves the running check and the start, so both concern the same program file.
    const std::filesystem::path exe = PortHubProgramPath(windowsExeName);
    if (qvsys::IsProcessRunning(exe)) {
        qvsys::QvMessageBox("端口映射器已经在运行!\r\n请留意托盘区域的图标。", "提示", qvsys::MB_OK, owner);
        return EPortHubStart::kAlreadyRunning;
    }
    const TPortHubStart start = PortHubStartOf(windowsExeName, box);
    // No pause after the start: the spawn returns once the program runs, so a second command
    // already finds it running, and the window stays responsive.
    const pid_t pid = qvsys::StartProcess(exe, start.args, {}, start.env);
    // A failed start shows no message here, so a caller that wants the user to know must act on
    // kStartFailed.
    return pid > 0 ? EPortHubStart::kStarted : EPortHubStart::kStartFailed;
}

} // namespace qvconsole
