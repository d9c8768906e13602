#pragma once
// IRMDispatcherSeams: the neighbours the dispatcher hands replies to that live elsewhere in
// the console: the KMsg reply handling, the fleet administration windows and the logon
// dialog. Every call does nothing by default, as when the window does not exist.
#include <cstdint>
#include <memory>
#include <string>

#include "common/wire/KMsg.h"

namespace qvconsole {

class CRMFrame;
class CXBox;

class IRMDispatcherSeams {
public:
    virtual ~IRMDispatcherSeams() = default;

    // One received KMsg; above 0 when the handler took the message out of msg.
    virtual int DispatchKMsg(std::unique_ptr<qvwire::TKMsg>& /*msg*/) { return 0; }

    // The batch patch window's answers (RM_CMD_PATCH_TASK, RM_CMD_PATCH_REPLY); dropped
    // while that window does not exist.
    virtual void OnPatchPlatformReply(const CRMFrame& /*frame*/) {}
    virtual void OnPatchGatewayReply(const CRMFrame& /*frame*/) {}

    // A line for the gateway's project synchronisation window, when it has one.
    virtual void LogTransferStatus(const CXBox& /*box*/, const std::string& /*text*/,
                                   const std::string& /*text2*/, int /*param*/) {}

    // The logon dialog waiting for the result, and its result handler.
    virtual bool IsLogonDialogOpen() const { return false; }
    virtual void OnLogonResult(int /*error*/, const std::string& /*text*/) {}

    // The wait cursor while the device list is merged.
    virtual void ShowWaitCursor(bool /*on*/) {}
};

} // namespace qvconsole
