#pragma once
// CRMDispatcherWnd: the link window with the console's command dispatcher. It gives the
// dispatcher the window's pacing marks and link thread, and routes the KMsg reader's
// messages and the neighbours' replies through the seams the shell installs. It owns the
// console's one file send and one file receive.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "console/platform/RMClientWnd.h"
#include "console/platform/RMDispatcher.h"
#include "console/platform/RMDispatcherLink.h"
#include "console/platform/RMDispatcherSeams.h"
#include "console/platform/RMFileReceiver.h"
#include "console/platform/RMFileSender.h"

namespace qvconsole {

class CRMDispatcherWnd : public CRMClientWnd, public IRMDispatcherLink {
public:
    CRMDispatcherWnd();
    ~CRMDispatcherWnd() override;

    CRMDispatcher& Dispatcher() { return m_dispatcher; }
    // The shell's seams (null: none); the caller keeps ownership.
    void SetSeams(IRMDispatcherSeams* seams);

    // Starts sending a transfer image to the gateway with this SN (see CRMFileSender): -1
    // while a send runs, -2 for an image too large; 0 with the line the caller logs.
    int StartFileSend(const std::string& sn, std::int32_t value, std::int32_t pieceSize,
                      std::int32_t timeout, const std::uint8_t* image, std::size_t length,
                      std::string& logText);
    const CRMFileSender& FileSender() const { return m_fileSender; }
    const CRMFileReceiver& FileReceiver() const { return m_fileReceiver; }

    void DispatchFrame(CRMFrame& frame) override;
    int DispatchKMsg(std::unique_ptr<qvwire::TKMsg>& msg) override;
    void PaceFileSend(std::int64_t now) override;

    // IRMDispatcherLink
    void LinkLog(const std::string& text) override;
    void QueueReply(std::uint16_t command, std::uint16_t subCode, std::uint32_t value,
                    const void* payload, int length) override;
    TRMLogonIdentity LogonIdentity() const override;
    void OnLogonSucceeded() override;
    void StopLogonTimer() override;
    void SetVersionsDiffer(int on) override;
    void ArmRegisterAll(bool clearStamp) override;
    void OnRegisteredAll() override;
    void ReadKMsgFrame(const CRMFrame& frame) override;
    void HandleFilePiece(const CRMFrame& frame) override;
    void HandleFilePieceAck(const CRMFrame& frame) override;

private:
    RMFileLinkHooks FileHooks();

    IRMDispatcherSeams* m_pSeams = nullptr;
    CRMDispatcher m_dispatcher;
    CRMFileSender m_fileSender;
    CRMFileReceiver m_fileReceiver;
};

} // namespace qvconsole
