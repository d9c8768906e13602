#pragma once
// What the link and the model call in the console's shell (output pane, wait indicator,
// communication log). The shell installs its implementation at start-up; until then, and
// in tests that install none, calls go to a sink that drops them. Tests install a recorder.
#include <string>

namespace qvconsole {

class CXBox;

class IConsoleServices {
public:
    virtual ~IConsoleServices() = default;
    // A time-stamped line on a tab of the output pane (0 "通讯", 1 "平台", 2 "本地"); UI thread.
    virtual void WriteOutputLine(int /*tab*/, const std::string& /*module*/, const std::string& /*line*/) {}
    // A line on tab 0; with show, the pane is brought into view on that tab.
    virtual void WriteCommLog(const std::string& /*module*/, const std::string& /*line*/, bool /*show*/) {}
    // A status line for the wait indicator; any thread.
    virtual void PostWaitStatus(const std::string& /*text*/) {}
    // WriteOutputLine from any thread (the history query thread): the shell queues the line
    // for the UI thread; with show, the pane is brought into view on that tab.
    virtual void PostOutputLine(int /*tab*/, const std::string& /*module*/, const std::string& /*line*/,
                                bool /*show*/) {}
    // A gateway the platform no longer lists is about to be deleted: close its window (and
    // wait for it) and delete its navigation-tree item, if it has them. UI thread.
    virtual void CloseBoxViews(CXBox& /*box*/) {}
};

// The installed services, never null.
IConsoleServices& Services();
// Installs (or, with nullptr, removes) the services; the caller keeps ownership.
void InstallServices(IConsoleServices* services);

} // namespace qvconsole
