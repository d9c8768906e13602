#pragma once
// Starting the port-mapping program for one gateway: the launch line it reads (logon values
// of the console and the gateway's SN) and the start from the program folder.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

class QObject;

namespace qvconsole {

class CXBox;

inline constexpr const char* kPortHubExe = "QVPortHub.exe";
inline constexpr const char* kPortHubV3Exe = "QVPortHubV3.exe";

// " 1;host;port;port1;ent;user;password;0;SN" from App() and the gateway; without the
// password, its field is left empty.
std::string PortHubLaunchLine(const CXBox& box, bool withPassword = true);

// What a program is started with: its arguments and the variables only it gets.
struct TPortHubStart {
    std::vector<std::string> args;
    std::vector<std::string> env;
};

// The start of a program for a gateway. Our own QVPortHub gets the launch line without the
// password, which every local user could read in the process list, and the password in its
// environment, which only the same user can read; the later port-mapping program, which
// knows nothing of that, gets the whole line.
TPortHubStart PortHubStartOf(const std::string& windowsExeName, const CXBox& box);

// The program file of a Windows program name in the program folder.
std::filesystem::path PortHubProgramPath(const std::string& windowsExeName);

enum class EPortHubStart {
    kStarted,          // the process was created
    kAlreadyRunning,   // the message box was shown, nothing started
    kStartFailed,      // not reported to the user
};

// Starts the program as PortHubStartOf says, the launch line as its one argument (a line with
// blanks stays whole), unless it already runs from the program folder, in which case the user
// is told.
EPortHubStart StartPortHub(const std::string& windowsExeName, const CXBox& box, QObject* owner = nullptr);

} // namespace qvconsole
