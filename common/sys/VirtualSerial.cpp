// The FtVspc* functions of VirtualSerial.h, each a call into the one CVspcLayer.
#include "common/sys/VirtualSerial.h"

#include "common/sys/PlainName.h"
#include "common/sys/VspcLayer.h"

#include <cstdio>
#include <string>

namespace fs = std::filesystem;

namespace qvsys {

using vspc::CVspcLayer;
using vspc::t_lastDetail;
using vspc::t_serialLastError;

int FtVspcApiInitA(FtVspcEventProc proc, void* context) { return CVspcLayer::Instance().Init(proc, context); }
void FtVspcApiClose() { CVspcLayer::Instance().Close(); }
bool FtVspcIsReady() { return CVspcLayer::Instance().Ready(); }
void FtVspcSetPortFolder(const fs::path& folder) { CVspcLayer::Instance().SetFolder(folder); }
fs::path FtVspcPortFolder() { return CVspcLayer::Instance().Folder(); }
void FtVspcSetMasterDevice(const fs::path& device) { CVspcLayer::Instance().SetDevice(device); }

// A null name is handled as an empty one. When JoinPlainGbkName gives no value the result is an
// empty path, not the folder, so a caller tests for empty before using it.
fs::path FtVspcPortPath(const char* name)
{
    return JoinPlainGbkName(FtVspcPortFolder(), name ? name : "").value_or(fs::path());
}

int FtVspcCreatePortA(const char* name) { return CVspcLayer::Instance().Create(name); }
int FtVspcGetOutQueueBytes(int handle, std::uint32_t* count) { return CVspcLayer::Instance().OutQueue(handle, count); }
int FtVspcPurgeOutput(int handle) { return CVspcLayer::Instance().PurgeOut(handle); }
// Any non-zero hold counts as true: 1, 2 and -1 all stop the reading.
int FtVspcHoldInput(int handle, int hold) { return CVspcLayer::Instance().HoldInput(handle, hold != 0); }
int FtVspcAttachA(const char* name, FtVspcEventProc proc, void* context)
{
    return CVspcLayer::Instance().Attach(name, proc, context);
}
// This setter and the seven after it leave the value parameter unnamed because it is ignored; the
// result depends on the handle check alone.
int FtVspcSetCts(int handle, int) { return CVspcLayer::Instance().CheckHandle(handle); }
int FtVspcSetDcd(int handle, int) { return CVspcLayer::Instance().CheckHandle(handle); }
int FtVspcSetDsr(int handle, int) { return CVspcLayer::Instance().CheckHandle(handle); }
int FtVspcSetRing(int handle, int) { return CVspcLayer::Instance().CheckHandle(handle); }
int FtVspcSetBreak(int handle, int) { return CVspcLayer::Instance().CheckHandle(handle); }
int FtVspcSetParity(int handle, int) { return CVspcLayer::Instance().CheckHandle(handle); }
int FtVspcSetOverrun(int handle, int) { return CVspcLayer::Instance().CheckHandle(handle); }
int FtVspcSetFraming(int handle, int) { return CVspcLayer::Instance().CheckHandle(handle); }
int FtVspcGetInQueueBytes(int handle, std::uint32_t* count) { return CVspcLayer::Instance().InQueue(handle, count); }
int FtVspcRead(int handle, void* buffer, std::uint32_t count, std::uint32_t* read)
{
    return CVspcLayer::Instance().Read(handle, buffer, count, read);
}
int FtVspcWrite(int handle, const void* data, std::uint32_t length)
{
    return CVspcLayer::Instance().Write(handle, data, length);
}
int FtVspcDetach(int handle) { return CVspcLayer::Instance().Detach(handle); }
int FtVspcRemovePortA(const char* name) { return CVspcLayer::Instance().Remove(name); }
// Ask on the same thread whose call failed; another thread reads its own value.
std::uint32_t FtVspcGetLastError() { return t_serialLastError; }

// Picks a fixed text by code, adds the detail of the calling thread's last failure where it
// applies, and copies the result into buffer. A cut message still returns 1: code 6 with size 8
// leaves "No such" and the terminator.
int FtVspcGetErrorMessageA(std::uint32_t code, char* buffer, std::uint32_t size)
{
    const char* text = nullptr;
    switch (code) {
    case VSPC_ERROR_NOT_READY: text = "The virtual serial port layer is not initialised"; break;
    case VSPC_ERROR_BAD_NAME: text = "The port name is not one plain file name"; break;
    case VSPC_ERROR_PATH_TAKEN: text = "The port path is taken by a file that is no port link"; break;
    case VSPC_ERROR_SYSTEM: text = "The system refused a pseudo-terminal or link operation"; break;
    case VSPC_ERROR_BAD_HANDLE: text = "Invalid port handle"; break;
    case VSPC_ERROR_NO_PORT: text = "No such port"; break;
    case VSPC_ERROR_ATTACHED: text = "The port is attached"; break;
    case VSPC_ERROR_OUTPUT_FULL: text = "The port's output queue is full"; break;
    case VSPC_ERROR_EXISTS: text = "The port already exists"; break;
    case VSPC_ERROR_IN_USE: text = "A program holds the port"; break;
    // VSPC_ERROR_NONE has no case and lands here too, leaving the buffer untouched.
    default: return 0;
    }
    // With size 0 there is no room even for the terminator, so the call reports failure instead of
    // a message nobody received.
    if (!buffer || size == 0)
        return 0;
    std::string message = text;
    // The detail describes only this thread's latest failure, so it is added only when that code
    // is the one asked about. With last error 4, asking for 4 appends a non-empty detail after a
    // colon, while asking for 6 gives the plain "No such port".
    if (code == t_serialLastError && !t_lastDetail.empty())
        message += ": " + t_lastDetail;
    // The message is passed as an argument, not as the format, so a percent sign in the detail is
    // copied as it stands.
    std::snprintf(buffer, size, "%s", message.c_str());
    return 1;
}

} // namespace qvsys
