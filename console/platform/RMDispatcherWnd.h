#pragma once
// CRMDispatcherWnd: the link window with the console's command dispatcher. It gives the
// dispatcher the window's pacing marks and link thread, and routes the KMsg reader's
// messages and the neighbours' replies through the seams the shell installs.
#include <memory>

#include "console/platform/RMClientWnd.h"
#include "console/platform/RMDispatcher.h"
#include "console/platform/RMDispatcherLink.h"
#include "console/platform/RMDispatcherSeams.h"

namespace qvconsole {

class CRMDispatcherWnd : public CRMClientWnd, public IRMDispatcherLink {
public:
    CRMDispatcherWnd();
    ~CRMDispatcherWnd() override;

    CRMDispatcher& Dispatcher() { return m_dispatcher; }
    // The shell's seams (null: none); the caller keeps ownership.
    void SetSeams(IRMDispatcherSeams* seams);

    void DispatchFrame(CRMFrame& frame) override;
    int DispatchKMsg(std::unique_ptr<qvwire::TKMsg>& msg) override;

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

private:
    IRMDispatcherSeams* m_pSeams = nullptr;
    CRMDispatcher m_dispatcher;
};

} // namespace qvconsole
