#pragma once
// The places where the frame's start-up, menu and exit reach parts that live above the core
// (the server monitor, the customer plug-ins). The program fills them at start-up; an empty
// hook does nothing.
#include <functional>
#include <string>

namespace qvporthub {

class CMainFrame;

struct TShellHooks {
    // The last step of the start-up: the server monitor, made hidden.
    std::function<void(CMainFrame& frame)> createServerMonitor;
    // Menu command 32778.
    std::function<void()> showServerMonitor;
    // The exit, after the platform session was shut down: the monitor's servers go.
    std::function<void()> removeServers;
    // The customer plug-in step of the session data (no launch line): 0 goes on with the
    // unattended-start document it leaves in `document` (empty: the autorun file), anything
    // else quits the program.
    std::function<int(CMainFrame& frame, std::string& document)> customerPlugins;
    // The exit: the customer logon's closing event.
    std::function<void()> customerExit;
};

void SetShellHooks(TShellHooks hooks);
const TShellHooks& ShellHooks();

} // namespace qvporthub
