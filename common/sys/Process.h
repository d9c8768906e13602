#pragma once
// Processes: starting a program with an argument vector (never through a shell), finding
// the processes that run a given executable (by /proc/<pid>/exe) and ending them.
// Children we start are reaped by us, so a finished child never lingers as a zombie that
// would still count as running.
#include <spawn.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace qvsys {

// This program's executable and its folder (from /proc/self/exe); empty when unreadable.
std::filesystem::path CurrentExecutable();
std::filesystem::path CurrentExeFolder();

// Makes a spawned child start with default signal handling and an empty mask, whatever the
// spawning thread ignores (SIGPIPE) or blocks (a peer waiting for its stop signals).
void SetCleanChildSignals(posix_spawnattr_t& attr);

// Starts exe with the arguments after argv[0] (argv[0] is the executable's path), in the
// working folder workDir (the executable's folder when empty), with our environment and
// extraEnv ("NAME=value" entries, each replacing a variable of that name). Only the child
// gets extraEnv: this process's own environment stays as it is.
// Returns the child's pid, or -1 when it could not be started.
pid_t StartProcess(const std::filesystem::path& exe, const std::vector<std::string>& args,
                   const std::filesystem::path& workDir = {}, const std::vector<std::string>& extraEnv = {});

// The processes of this user and others we may inspect whose executable is exe (compared
// after resolving links; an executable replaced on disk while it runs still counts).
std::vector<pid_t> FindProcesses(const std::filesystem::path& exe);
// The first of them, 0 when none.
pid_t FindProcessId(const std::filesystem::path& exe);
bool IsProcessRunning(const std::filesystem::path& exe);

// Whether the process still lives (a zombie counts as ended).
bool IsProcessAlive(pid_t pid);
// Waits until the process has ended, at most timeout; true when it ended.
bool WaitProcessEnd(pid_t pid, std::chrono::milliseconds timeout);
// Exit status of a child we started, as waitpid gives it, once it has ended; -1 before.
int ChildExitStatus(pid_t pid);

// Sends SIGTERM, waits up to termWait, then SIGKILL and waits up to killWait.
// True when the process has ended (or was already gone).
bool TerminateProcess(pid_t pid, std::chrono::milliseconds termWait = std::chrono::milliseconds(2000),
                      std::chrono::milliseconds killWait = std::chrono::milliseconds(2000));
// TerminateProcess on every process running exe; true when none of them is left.
bool TerminateProgram(const std::filesystem::path& exe,
                      std::chrono::milliseconds termWait = std::chrono::milliseconds(2000));

} // namespace qvsys
