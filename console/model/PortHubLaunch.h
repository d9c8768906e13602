#pragma once
// Starting the port-mapping program for one gateway: the launch line it reads (logon values
// of the console and the gateway's SN) and the start from the program folder.
#include <chrono>
#include <filesystem>
#include <string>

class QObject;

namespace qvconsole {

class CXBox;

inline constexpr const char* kPortHubExe = "QVPortHub.exe";
inline constexpr const char* kPortHubV3Exe = "QVPortHubV3.exe";

// " 1;host;port;port1;ent;user;password;0;SN" from App() and the gateway.
std::string PortHubLaunchLine(const CXBox& box);

// The program file of a Windows program name in the program folder.
std::filesystem::path PortHubProgramPath(const std::string& windowsExeName);

enum class EPortHubStart {
    kStarted,          // the process was created
    kAlreadyRunning,   // the message box was shown, nothing started
    kStartFailed,      // not reported to the user
};

// Starts the program with the launch line as its one argument (a line with blanks stays
// whole), unless it already runs from the program folder, in which case the user is told.
EPortHubStart StartPortHub(const std::string& windowsExeName, const CXBox& box, QObject* owner = nullptr);

} // namespace qvconsole
