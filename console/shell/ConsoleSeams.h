#pragma once
// CConsoleSeams: what the platform dispatcher reaches in the running console. Received
// KMsgs go to the reply handler, the logon outcome to the waiting logon dialog, and the
// replies of windows that are not built yet are dropped by the defaults, as for a window
// that does not exist. UI thread only.
#include "console/platform/KMsgReplyHandler.h"
#include "console/platform/KMsgReplyPages.h"
#include "console/platform/RMDispatcherSeams.h"

namespace qvconsole {

class CRMClientLogonLink;

class CConsoleSeams : public IRMDispatcherSeams, public IKMsgReplyPages {
public:
    CConsoleSeams();
    ~CConsoleSeams() override;

    // The logon dialog's link while one may wait for a result (null: none).
    void SetLogonLink(CRMClientLogonLink* link) { m_pLogonLink = link; }

    int DispatchKMsg(std::unique_ptr<qvwire::TKMsg>& msg) override;
    bool IsLogonDialogOpen() const override;
    void OnLogonResult(int error, const std::string& text) override;
    void ShowWaitCursor(bool on) override;

private:
    CKMsgReplyHandler m_replies;
    CRMClientLogonLink* m_pLogonLink = nullptr;
    int m_nWaitCursor = 0;
};

} // namespace qvconsole
