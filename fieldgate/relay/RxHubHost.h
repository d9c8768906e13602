#pragma once
// What the relay needs of the program around it: a log, a way to tell the user interface
// of devices that come and go, the device-access server, and the watchdog keep-alive.
// AddLog and PushRxNotify are called on the relay's loop thread.
#include <memory>
#include <string>

namespace qvfieldgate {

inline constexpr int RX_NOTIFY_UP = 1;
inline constexpr int RX_NOTIFY_DOWN = 2;

struct TRxSocketHMNotify {
    std::string ip;   // dotted device address
    int port = 0;     // device port, host order
    int kind = 0;     // RX_NOTIFY_UP or RX_NOTIFY_DOWN
};

class IRxHubHost {
public:
    virtual ~IRxHubHost() = default;
    // level 0 information, -1 error; texts are GBK.
    virtual void AddLog(int level, const std::string& source, const std::string& text) = 0;
    virtual void PushRxNotify(std::unique_ptr<TRxSocketHMNotify> record) = 0;
    // The device-access server, read each time a device is accepted.
    virtual void AccessServer(std::string& host, int& port) = 0;
    // Called on the stopping thread, once per device the stop closed.
    virtual void SendKeepAlive(int value) = 0;
};

} // namespace qvfieldgate
