/*
 * Prepares this PC for a channel run through the virtual adapter. ApplyAdapterMode writes the
 * loopback address and the mode's port into the channel and keeps the mode word that
 * LaunchEdgeRuntime later passes on, so it has to come first. PauseS7 and RestartS7 share
 * m_bS7Paused, which allows at most one restart for each pause.
 */
#include "porthub/channels/remote/PPLocalRuntime.h"

#include "common/sys/Process.h"
#include "common/sys/WinFileNames.h"
#include "porthub/core/codec/FindProcess.h"
#include "porthub/core/model/ModulePPClient.h"
#include "porthub/core/shell/PortHubApp.h"
#include "porthub/core/shell/ServiceHelpers.h"

#include <arpa/inet.h>

#include <filesystem>

namespace qvporthub {

void CPPLocalRuntime::ApplyAdapterMode(CModulePPClient& pp, bool bridge)
{
    m_uiThread.Check("CPPLocalRuntime::ApplyAdapterMode");
    // The other flag bits stay as they are: 0x2 becomes 0x6.
    pp.m_dwFlags |= kFlagAdapter;
    pp.m_strLocalAddr = "127.0.0.1";
    pp.m_params.m_strTcpTarAddr = "127.0.0.1";
    m_strMode = bridge ? "bridge" : "router";
    pp.m_nLocalPort = bridge ? CModulePPClient::kBridgePort : CModulePPClient::kRouterPort;
    pp.m_params.m_nTcpTarPort = pp.m_nLocalPort;
    pp.m_params.m_strTcpBindAddr.clear();
}

bool CPPLocalRuntime::IsDottedIpv4(const std::string& text)
{
    in_addr a{};
    return ::inet_pton(AF_INET, text.c_str(), &a) == 1;
}

void CPPLocalRuntime::StopVpnServices()
{
    (void)StopServiceIfPresent("tinc.toorvbridge");
    (void)StopServiceIfPresent("tinc.toorvrouter");
}

bool CPPLocalRuntime::PauseS7(bool pause)
{
    m_uiThread.Check("CPPLocalRuntime::PauseS7");
    m_bS7Paused = pause;
    // With pause false the service is left alone: only the flag is cleared, and a later RestartS7
    // does nothing.
    return pause && StopServiceByName(PortHubApp().m_strS7Service) != 0;
}

bool CPPLocalRuntime::RestartS7()
{
    m_uiThread.Check("CPPLocalRuntime::RestartS7");
    if (!m_bS7Paused)
        return false;
    // Cleared before the start, so a second call returns false even when this start fails.
    m_bS7Paused = false;
    return StartServiceByName(PortHubApp().m_strS7Service) != 0;
}

int CPPLocalRuntime::LaunchEdgeRuntime(const std::string& addr, const std::string& mask, const std::string& gateway,
                                      std::string& failure)
{
    m_uiThread.Check("CPPLocalRuntime::LaunchEdgeRuntime");
    const std::filesystem::path folder = PortHubApp().m_strExeDir / kLauncherFolder;
    const std::string name = qvsys::NativeFileName(kLauncher);
    const std::filesystem::path exe = folder / name;
    std::error_code ec;
    // The error_code form returns false instead of throwing when the path cannot be examined, so
    // that case ends in -2 too.
    if (!std::filesystem::is_regular_file(exe, ec)) {
        failure = "缺少文件!";
        return -2;
    }
    pid_t pid = 0;
    if (FindProcessByPath(name, folder, &pid) != 0) {
        failure = "启动失败! Orvane已经运行...";
        return -3;
    }
    // Its outcome is the adapter's tunnel connecting to the relay, seen on the listener.
    (void)qvsys::StartProcess(exe, {m_strMode, addr, mask, gateway});
    return 0;
}

void CPPLocalRuntime::Record(const std::string& sn, const char* action, const char* detail)
{
    // Without an application object the record is dropped.
    if (CPortHubApp* app = ThePortHubApp())
        app->ReportEvent(sn, 0, "操作", action, detail);
}

} // namespace qvporthub
