#pragma once
// Virtual serial ports: the stand-in for the ftvspc library, on pseudo-terminals. A port is
// a raw pty whose slave side is reached through a symbolic link named after the port
// ("COM3") in the port folder; a local program opens that link as its serial port.
//
// One layer thread serves every attached port: it reads what the program wrote and calls
// the port's callback with event 4 after each read (at most one pty buffer, 4 KiB), and it
// watches the pty in packet mode with EXTPROC, so a termios change by the program raises
// events 7 (baud rate) and 10 (stop bits) and a flush raises event 12. What a pty cannot do: it has no modem lines (the line setters
// succeed and do nothing), the kernel keeps it at 8 data bits without parity (events 8 and
// 9 never come), and nobody is asked before an open (event 2 never comes).
//
// Calls return non-zero on success; on failure FtVspcGetLastError (per thread) tells why.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace qvsys {

// Events (first argument of the callback).
inline constexpr std::uint32_t VSPC_EVENT_PORT_OPENED = 0;
inline constexpr std::uint32_t VSPC_EVENT_APP_OPENED = 1;    // param: const TVspcAppInfo*
inline constexpr std::uint32_t VSPC_EVENT_QUERY_OPEN = 2;    // never raised by a pty
inline constexpr std::uint32_t VSPC_EVENT_PORT_CLOSED = 3;
inline constexpr std::uint32_t VSPC_EVENT_DATA_WRITTEN = 4;  // param: bytes just queued
inline constexpr std::uint32_t VSPC_EVENT_DTR = 5;
inline constexpr std::uint32_t VSPC_EVENT_RTS = 6;
inline constexpr std::uint32_t VSPC_EVENT_BAUD = 7;          // param: baud rate
inline constexpr std::uint32_t VSPC_EVENT_BYTESIZE = 8;
inline constexpr std::uint32_t VSPC_EVENT_PARITY = 9;
inline constexpr std::uint32_t VSPC_EVENT_STOPBITS = 10;     // param: 0 one, 2 two
inline constexpr std::uint32_t VSPC_EVENT_BREAK = 11;
inline constexpr std::uint32_t VSPC_EVENT_PURGE = 12;        // param: PURGE_* flags
inline constexpr std::uint32_t VSPC_EVENT_TIMEOUTS = 21;     // param: const uint32_t[5]
inline constexpr std::uint32_t VSPC_EVENT_LAST_FLAG = 32;

// PurgeComm flags of event 12: the program dropped its unsent output / its unread input.
inline constexpr std::uint32_t VSPC_PURGE_TXCLEAR = 0x4;
inline constexpr std::uint32_t VSPC_PURGE_RXCLEAR = 0x8;

// Error codes.
inline constexpr std::uint32_t VSPC_ERROR_NONE = 0;
inline constexpr std::uint32_t VSPC_ERROR_NOT_READY = 1;
inline constexpr std::uint32_t VSPC_ERROR_BAD_NAME = 2;
inline constexpr std::uint32_t VSPC_ERROR_PATH_TAKEN = 3;
inline constexpr std::uint32_t VSPC_ERROR_SYSTEM = 4;
inline constexpr std::uint32_t VSPC_ERROR_BAD_HANDLE = 5;
inline constexpr std::uint32_t VSPC_ERROR_NO_PORT = 6;
inline constexpr std::uint32_t VSPC_ERROR_ATTACHED = 7;
inline constexpr std::uint32_t VSPC_ERROR_OUTPUT_FULL = 8;
inline constexpr std::uint32_t VSPC_ERROR_EXISTS = 100;
inline constexpr std::uint32_t VSPC_ERROR_IN_USE = 201;

// The record of events 1 and 2: process id first, executable path at byte 264.
struct TVspcAppInfo {
    std::uint32_t dwPid = 0;
    char reserved[260] = {};
    char szPath[260] = {};
};
static_assert(offsetof(TVspcAppInfo, szPath) == 264);

// Called on the layer thread; the result answers event 2 (allow the open when non-zero).
using FtVspcEventProc = std::uint32_t (*)(std::uint32_t event, std::uintptr_t param, void* context);

// Starts the layer (its thread) once. Fails when /dev/ptmx (or the device set for tests)
// cannot be opened. proc and context serve ports attached without a callback of their own.
int FtVspcApiInitA(FtVspcEventProc proc = nullptr, void* context = nullptr);
// Detaches and removes every port (their links too) and ends the thread.
void FtVspcApiClose();
bool FtVspcIsReady();
// The folder of the port links (created on the first port). The default is "ports" in the
// per-user runtime folder, or $QV_VSPC_DIR when set.
void FtVspcSetPortFolder(const std::filesystem::path& folder);
std::filesystem::path FtVspcPortFolder();
// The master device the layer opens (tests point it at a path that fails).
void FtVspcSetMasterDevice(const std::filesystem::path& device);

// The name must be one plain path component. A stale link (from a crash) is replaced; a
// port this layer already has fails with VSPC_ERROR_EXISTS; a file that is no link fails.
int FtVspcCreatePortA(const char* name);
// Handle (non-zero) of the port, served by the layer thread from now on; 0 on failure.
int FtVspcAttachA(const char* name, FtVspcEventProc proc, void* context);
// Modem and error lines: a pty has none; valid handles succeed and nothing changes.
int FtVspcSetCts(int handle, int value);
int FtVspcSetDcd(int handle, int value);
int FtVspcSetDsr(int handle, int value);
int FtVspcSetRing(int handle, int value);
int FtVspcSetBreak(int handle, int value);
int FtVspcSetParity(int handle, int value);
int FtVspcSetOverrun(int handle, int value);
int FtVspcSetFraming(int handle, int value);
// Bytes the program wrote and nobody read yet, and reading them.
int FtVspcGetInQueueBytes(int handle, std::uint32_t* count);
int FtVspcRead(int handle, void* buffer, std::uint32_t count, std::uint32_t* read);
// Stops (non-zero) or resumes (0) reading what the program writes: while held, the pty
// fills and the program's writes wait. A call of our own beside the port layer's: a pty
// needs it for back-pressure.
int FtVspcHoldInput(int handle, int hold);
// Bytes written for the program that the pty has not taken yet.
int FtVspcGetOutQueueBytes(int handle, std::uint32_t* count);
// Drops those bytes (a program that takes nothing more). Our own call, as FtVspcHoldInput.
int FtVspcPurgeOutput(int handle);
// Bytes for the program. What the pty cannot take at once waits in a bounded queue.
int FtVspcWrite(int handle, const void* data, std::uint32_t length);
// Once it returns, the port's callback runs no more.
int FtVspcDetach(int handle);
// Fails with VSPC_ERROR_IN_USE while a program holds the port; the port then stays.
int FtVspcRemovePortA(const char* name);

std::uint32_t FtVspcGetLastError();
// The text of an error code into buffer (cut to size); 0 when the code is unknown.
int FtVspcGetErrorMessageA(std::uint32_t code, char* buffer, std::uint32_t size);

// The trace line of an event ("Application has set baud rate to 19200.\r\n"); empty for an
// event without one.
std::string FtVspcEventText(std::uint32_t event, std::uintptr_t param);
// The path a program opens for this port name (folder / name).
std::filesystem::path FtVspcPortPath(const char* name);

} // namespace qvsys
