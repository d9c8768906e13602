#pragma once
// CRMClientLogonLink: the logon dialog's view of the link window. It starts logons through
// CRMClientWnd::Logon, keeps the waiting dialog (the window's "logon dialog" slot), passes
// the window's log lines to it, and takes the logon outcome from the console's dispatcher.
// It takes over the window's log listener and forwards every line to `next` first, so the
// shell hands its own log view here. UI thread only; it must not outlive the window.
#include "console/shell/LogonLink.h"

#include <functional>
#include <string>

namespace qvconsole {

class CRMClientWnd;

class CRMClientLogonLink : public ILogonLink {
public:
    using LogListener = std::function<void(const std::string& line, const std::string& text)>;

    explicit CRMClientLogonLink(CRMClientWnd& wnd, LogListener next = {});
    ~CRMClientLogonLink() override;
    CRMClientLogonLink(const CRMClientLogonLink&) = delete;
    CRMClientLogonLink& operator=(const CRMClientLogonLink&) = delete;

    std::uint64_t StartLogon(const TLogonStart& logon, ILogonWaiter* waiter) override;
    void CancelWait(ILogonWaiter* waiter) override;
    bool IsWaiting(const ILogonWaiter* waiter) const override;
    bool IsConnected() const override;

    // The dispatcher's view of the logon dialog (IRMDispatcherSeams::IsLogonDialogOpen and
    // OnLogonResult forward here): whether a dialog waits, and its result. The dispatcher
    // stops the pacing timer itself on a refusal. Returns whether a waiter heard it.
    bool HasWaiter() const { return m_pWaiter != nullptr; }
    bool DeliverLogonResult(std::int32_t code, const std::string& text);

private:
    CRMClientWnd& m_wnd;
    LogListener m_next;
    ILogonWaiter* m_pWaiter = nullptr;
    std::uint64_t m_nGeneration = 0;
};

} // namespace qvconsole
