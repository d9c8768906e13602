#pragma once
// CPPLocalRuntime: what the remote-programming channel runs on this PC around its virtual
// adapter: the channel's settings for bridge or router mode, the VPN services stopped at every
// start and stop, the Siemens online service paused while the adapter comes up, and the edge
// runtime's launcher that brings the adapter up. UI thread.
#include "common/sys/ThreadOwner.h"

#include <cstdint>
#include <string>

namespace qvporthub {

class CModulePPClient;

class CPPLocalRuntime {
public:
    // The edge runtime's launcher (Windows names; the file-name table maps them).
    static constexpr const char* kLauncherFolder = "orvane";
    static constexpr const char* kLauncher = "startorvane.exe";
    static constexpr std::uint32_t kFlagClients = 0x2;
    static constexpr std::uint32_t kFlagAdapter = 0x4;

    // The channel's local end and target for the adapter in that mode (the launcher's too).
    void ApplyAdapterMode(CModulePPClient& pp, bool bridge);
    // Only dotted IPv4 addresses reach the launcher's command line.
    static bool IsDottedIpv4(const std::string& text);
    static void StopVpnServices();
    // Pauses the Siemens online service when asked; true when the service manager says it
    // stopped it.
    bool PauseS7(bool pause);
    // Starts it again when PauseS7 paused it; true when the service manager says it started.
    bool RestartS7();
    bool IsS7Paused() const { return m_bS7Paused; }
    // The gateway ping started it again on its own.
    void ForgetS7Pause() { m_bS7Paused = false; }
    // 0, or -2 "缺少文件!" / -3 "启动失败! Orvane已经运行..." with the text.
    int LaunchEdgeRuntime(const std::string& addr, const std::string& mask, const std::string& gateway,
                          std::string& failure);
    // The operation record of a start or stop.
    static void Record(const std::string& sn, const char* action, const char* detail);

private:
    std::string m_strMode = "bridge";
    bool m_bS7Paused = false;
    qvsys::CThreadOwner m_uiThread;
};

} // namespace qvporthub
