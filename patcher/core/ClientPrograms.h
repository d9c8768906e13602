#pragma once
// Closing the client programs of the program folder before an update: ask the user, post
// each running program the exit request at its main window, poll, and terminate what still
// runs after its rounds.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/types.h>

class QObject;

namespace qvpatcher {

struct ClientProgram {
    const char* exe;  // Windows name, as the table gives it
    const char* tag;
    int rounds;       // 500 ms each
};

// In the order they are asked and polled.
extern const ClientProgram kClientPrograms[4];

inline constexpr char kConsoleInstanceName[] = "HALVEX_QVCONSOLE_ORVTEK";
inline constexpr std::chrono::milliseconds kCloseRound{500};

// The process of folder/exe (Windows name), 0 when none runs from that folder.
pid_t FindProgramProcess(const std::filesystem::path& folder, const char* exe);
bool IsProgramRunning(const std::filesystem::path& folder, const char* exe);
// Posts the message to the program's window that carries its property; 1 posted, 0 not.
int PostToProgramWindow(const std::filesystem::path& folder, const char* exe, const char* tag, std::uint32_t msg,
                        std::uintptr_t wParam = 0, std::intptr_t lParam = 0);
// Ends the program's first process, waiting up to 2 s for it.
void TerminateProgram(const std::filesystem::path& folder, const char* exe);
bool IsConsoleRunning();

// 0 go on with the update, 1 the user declined. sleep paces the rounds (tests pass their own).
int CloseClientPrograms(const std::filesystem::path& folder, QObject* owner,
                        const std::function<void(std::chrono::milliseconds)>& sleep = {});

} // namespace qvpatcher
