#pragma once
// The window registry: the stand-in for marking a main window with a window property,
// finding it from another process and posting it messages there. A registered window owns
// a listening Unix-domain socket "wnd-<id>" in the runtime folder, and its property name
// is a link "prop.<name>" to that socket. A thread of the registering process accepts
// requests from processes of the same user only and turns them into posted messages to
// the window's message target (delivered on the target's thread) or into a call of its
// "come to the front" handler (made on the thread that registered).
//
// A window id is nonzero and stable for the life of the registration: the owner's pid in
// the high bits, a per-process number in the low 8 bits, so it fits the 32-bit window
// slots of shared memory and names its owner. An entry whose process is gone counts as no
// window and is removed by whoever finds it.
#include "common/sys/ExitCleanup.h"
#include "common/sys/MsgTarget.h"

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

class QObject;

namespace qvsys {

using WindowId = std::uint32_t; // 0: no window

// Message every program treats as an orderly exit, posted by the updater.
constexpr std::uint32_t WM_PATCHER_EXIT_REQUEST = 0x5BC;

// Program tags of the window property names.
inline constexpr char kTagConsole[] = "QVCONSOLE_ORVTEK";
inline constexpr char kTagFieldGate[] = "QVFIELDGATE_ORVTEK";
inline constexpr char kTagPortHub[] = "QVPORTHUB_ORVTEK";
inline constexpr char kTagPortHubV3[] = "QVPORTHUBV3_ORVTEK";
inline constexpr char kTagPatcher[] = "QVPATCHER_MAINWND_ORVTEK";

// The property name of a program's main window: its folder with '\', ':' and '/' turned
// into '_' and ASCII letters upper-cased, then "_" and the tag. "/opt/qv" with the console's
// tag gives "_OPT_QV_QVCONSOLE_ORVTEK". The folder is UTF-8; its other bytes stay as they are.
std::string MainWndPropName(const std::filesystem::path& programFolder, std::string_view tag);

class CWindowRegistry {
public:
    using FrontHandler = std::function<void()>;

    CWindowRegistry();
    ~CWindowRegistry();
    CWindowRegistry(const CWindowRegistry&) = delete;
    CWindowRegistry& operator=(const CWindowRegistry&) = delete;

    // Registers a window under a property name; messages posted to it go to target. Call on
    // the thread that should run onFront. A later registration of the same name takes the
    // name over. False when the runtime folder or the socket cannot be used (a socket path,
    // runtime folder included, must stay under 108 bytes).
    bool Register(const std::string& propName, const CMsgTarget& target, FrontHandler onFront = {});
    // Removes the entry (the name too, unless another window has taken it over since). Call
    // it, or destroy the object, on the registering thread.
    void Unregister();
    WindowId Id() const { return m_id; }

    // The live window registered under this name, 0 when none.
    static WindowId FindWindow(const std::string& propName);
    // Whether a live window has this id.
    static bool IsWindow(WindowId id);
    // Posts a message to the window's target; false when the window or its target is gone.
    static bool PostToWindow(WindowId id, std::uint32_t code, WPARAM wParam = 0, LPARAM lParam = 0);
    // Asks the window to come to the front; false when it is gone or has no front handler.
    static bool BringToFront(WindowId id);
    // The process that registered the window.
    static pid_t WindowProcessId(WindowId id) { return static_cast<pid_t>(id >> 8); }
    // Removes from the runtime folder the sockets, property names and half-made names that
    // processes which have ended left behind (killed, or ended without unregistering).
    static void RemoveEntriesOfEndedProcesses();

private:
    void Serve();
    void HandleConnection(int fd);

    WindowId m_id = 0;
    MsgTargetId m_target = 0;
    FrontHandler m_onFront;
    QObject* m_frontContext = nullptr; // lives on the registering thread
    std::filesystem::path m_socketPath;
    std::filesystem::path m_propPath;
    std::string m_propLinkTarget;
    int m_listenFd = -1;
    int m_wakeFd = -1;
    std::thread m_thread;
    ExitStepId m_exitStep = 0; // removes the socket and the name if the process exits registered
};

} // namespace qvsys
