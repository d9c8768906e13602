#pragma once
// IRMDispatcherLink: what the platform command dispatcher needs of the link window. The
// window owns the pacing marks and the link thread; the dispatcher only sets and clears
// them as replies arrive, so the window's timer sees the same state.
#include <cstdint>
#include <string>

namespace qvconsole {

class CRMFrame;

// The server host, application group and account of the current logon, as entered.
struct TRMLogonIdentity {
    std::string host;
    std::string application;
    std::string account;
};

class IRMDispatcherLink {
public:
    virtual ~IRMDispatcherLink() = default;

    // A line for the link window's log (kind 0).
    virtual void LinkLog(const std::string& text) = 0;
    // Queues one frame to the platform (V1, flags 0).
    virtual void QueueReply(std::uint16_t command, std::uint16_t subCode, std::uint32_t value,
                            const void* payload, int length) = 0;
    virtual TRMLogonIdentity LogonIdentity() const = 0;

    // A successful logon: logged on, has-logged-on, last box-list request time cleared.
    virtual void OnLogonSucceeded() = 0;
    // Timer 1 of the window: no further automatic logon attempts.
    virtual void StopLogonTimer() = 0;
    virtual void SetVersionsDiffer(int on) = 0;
    // Register-all pending; with clearStamp the request goes out at the next tick.
    virtual void ArmRegisterAll(bool clearStamp) = 0;
    // Register-all done: pending cleared, register-all and device-status times cleared.
    virtual void OnRegisteredAll() = 0;

    // The envelope reader of RM_CMD_KMSG frames (hands every message to the KMsg handling).
    virtual void ReadKMsgFrame(const CRMFrame& frame) = 0;
    // File transfer frames, for the window's receive and send jobs.
    virtual void HandleFilePiece(const CRMFrame& /*frame*/) {}
    virtual void HandleFilePieceAck(const CRMFrame& /*frame*/) {}
};

} // namespace qvconsole
