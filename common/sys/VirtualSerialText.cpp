// The trace line of each event of the virtual serial port layer.
#include "common/sys/VirtualSerial.h"

#include <cstdio>
#include <cstring>

namespace qvsys {

namespace {

// Turns one event of the serial port layer into its trace line, or into an empty string when there
// is nothing to print. FtVspcEventText reads the second argument by event: as a number, as a
// pointer to an application record, or as a pointer to five timeout values. A switch covers the
// events with their own wording; two ranges of event numbers pick a name from a table by offset
// instead. Lines that end in one number go through Format, which cuts the text at 127 characters.
std::string Format(const char* format, unsigned value)
{
    char line[128];
    std::snprintf(line, sizeof(line), format, value);
    return line;
}

// Events 13-20 and 22-32: "Application has set <name> ..." with %u or %x.
const char* const kValueNames[] = {
    "XonLim", "XoffLim", "XonChar", "XoffChar", "ErrorChar", "EofChar", "EvtChar", "BreakChar",
};
// Indexed by event minus 22, so the order is part of the event numbering: event 30 gives index 8,
// fRtsControl.
const char* const kFlagNames[] = {
    "fOutxCtsFlow", "fOutxDsrFlow", "fDtrControl", "fDsrSensitivity", "fTXContinueOnXoff", "fOutX",
    "fInX", "fNull", "fRtsControl", "fAbortOnError", "fUseErrorChar",
};

} // namespace

std::string FtVspcEventText(std::uint32_t event, std::uintptr_t param)
{
    const auto value = static_cast<unsigned>(param);
    switch (event) {
    case VSPC_EVENT_PORT_OPENED:
        return "Port is opened\r\n";
    case VSPC_EVENT_APP_OPENED:
    case VSPC_EVENT_QUERY_OPEN: {
        const auto* info = reinterpret_cast<const TVspcAppInfo*>(param);
        const unsigned pid = info ? info->dwPid : 0;
        // strnlen stops at the end of the array, so a path that fills it without a terminating
        // zero is still read within bounds. A null record gives PID 0 and an empty path.
        const std::string path = info ? std::string(info->szPath, strnlen(info->szPath, sizeof(info->szPath)))
                                      : std::string();
        char line[400];
        if (event == VSPC_EVENT_APP_OPENED)
            std::snprintf(line, sizeof(line), "Application with PID:%u, path(%s) opened port\r\n", pid, path.c_str());
        else
            std::snprintf(line, sizeof(line), "Application with pid(%d)/path(%s) try open open port, allow?\r\n",
                          static_cast<int>(pid), path.c_str());
        return line;
    }
    case VSPC_EVENT_PORT_CLOSED:
        return "Port is closed\r\n";
    case VSPC_EVENT_DATA_WRITTEN:
        return Format("Application has written %u bytes.\r\n", value);
    case VSPC_EVENT_DTR:
        return Format("Application has set DTR to %u.\r\n", value);
    case VSPC_EVENT_RTS:
        return Format("Application has set RTS to %u.\r\n", value);
    case VSPC_EVENT_BAUD:
        return Format("Application has set baud rate to %u.\r\n", value);
    case VSPC_EVENT_BYTESIZE:
        return Format("Application has set ByteSize to %u.\r\n", value);
    case VSPC_EVENT_PARITY:
        return Format("Application has set Parity flag to %u.\r\n", value);
    case VSPC_EVENT_STOPBITS:
        return Format("Application has set StopBits to %u.\r\n", value);
    case VSPC_EVENT_BREAK:
        return value ? "Application has called SetCommBreak\r\n" : "Application has called ClearCommBreak\r\n";
    case VSPC_EVENT_PURGE:
        return Format("Application has called PurgeComm with dwFlags = %x\r\n", value);
    case VSPC_EVENT_TIMEOUTS: {
        const auto* t = reinterpret_cast<const std::uint32_t*>(param);
        if (!t)
            return {};
        char line[160];
        std::snprintf(line, sizeof(line), "Application has set timeouts to %u:%u:%u:%u:%u.\r\n", t[0], t[1], t[2],
                      t[3], t[4]);
        return line;
    }
    default:
        break;
    }
    if (event >= 13 && event <= 20) {
        const std::string name = kValueNames[event - 13];
        // The name becomes part of the format, which works because the names in the table hold no
        // percent sign. Events 13 and 14 print in decimal, the later ones in hex: event 15 with
        // value 17 gives "Application has set XonChar to 11."
        return Format(("Application has set " + name + (event <= 14 ? " to %u.\r\n" : " to %x.\r\n")).c_str(), value);
    }
    if (event >= 22 && event <= VSPC_EVENT_LAST_FLAG) {
        const std::string name = kFlagNames[event - 22];
        const char* tail = event == 30 ? " to %u.\r\n" : " flag to %u.\r\n";
        return Format(("Application has set " + name + tail).c_str(), value);
    }
    return {};
}

} // namespace qvsys
