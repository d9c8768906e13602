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
class CModuleMultiDocTemplate;
class CBoxForm;

class CConsoleSeams : public IRMDispatcherSeams, public IKMsgReplyPages {
public:
    CConsoleSeams();
    ~CConsoleSeams() override;

    // The logon dialog's link while one may wait for a result (null: none).
    void SetLogonLink(CRMClientLogonLink* link) { m_pLogonLink = link; }
    // The device windows (null: none open).
    void SetDocTemplate(CModuleMultiDocTemplate* tmpl) { m_pTemplate = tmpl; }

    int DispatchKMsg(std::unique_ptr<qvwire::TKMsg>& msg) override;
    bool IsLogonDialogOpen() const override;
    void OnLogonResult(int error, const std::string& text) override;
    void ShowWaitCursor(bool on) override;

    // Pages of the open device windows.
    qvsys::MsgTargetId FieldForwardingPage(const CXBox& box) const override;
    qvsys::MsgTargetId EzAppPage(const CXBox& box) const override;
    void OnAppConfigReply(CXBox& box, const qvwire::TKMsg& msg) override;
    void OnAppConfigSetReply(CXBox& box, const qvwire::TKMsg& msg) override;
    void OnAppTablesReply(CXBox& box, const qvwire::TKMsg& msg) override;
    void OnAppTagValuesReply(CXBox& box, const qvwire::TKMsg& msg) override;
    void OnAppEventsReply(CXBox& box, const qvwire::TKMsg& msg) override;
    void OnAppOperationReply(CXBox& box, const qvwire::TKMsg& msg) override;
    void OnAppExtDbReply(CXBox& box, const qvwire::TKMsg& msg) override;
    void OnAppManualSetReply(CXBox& box, const qvwire::TKMsg& msg) override;
    void OnShellDeviceReply(CXBox& box, const qvwire::TKMsg& msg) override;
    void ResetTagReport(CXBox& box) override;
    void OnTagECatchSet(CXBox& box, const std::string& firstTag, std::int32_t rsn,
                        const std::string& rss) override;
    void OnTagWriteReply(CXBox& box, const std::string& text, std::int32_t result,
                         const std::string& resultText) override;

    // The fleet administration windows (ConsoleSeamsFleet.cpp).
    void SetLibraryVersion(const std::string& sn, std::uint32_t version) override;
    void OnSessionListReply(const qvwire::TKMsg& msg) override;
    void OnTestBoxListReply(const qvwire::TKMsg& msg) override;
    void OnReloadReply(const qvwire::TKMsg& msg) override;
    void OnStatisticsReply(const qvwire::TKMsg& msg) override;
    void OnDeviceInfoReply(const qvwire::TKMsg& msg) override;
    qvsys::MsgTargetId UxRecordsWnd() const override;
    void SetUxRecords(std::deque<qvwire::TUxRecord>&& records) override;
    qvsys::MsgTargetId RSMgrWnd(bool black) const override;
    void HoldStateReply(bool black, std::unique_ptr<qvwire::TKMsg> msg) override;
    // The gateway's online maintenance window (ConsoleSeamsSync.cpp).
    // The patch run window (ConsoleSeamsSync.cpp).
    void OnPatchPlatformReply(const CRMFrame& frame) override;
    void OnPatchGatewayReply(const CRMFrame& frame) override;
    void OnPatchRefreshReply(const qvwire::TKMsg& msg) override;
    void OnAutoUpgradeReply(CXBox& box, const qvwire::TKMsg& msg) override;
    // The batch firmware auto-upgrade window (ConsoleSeamsSync.cpp).
    void OnAutoUpgradeSetReply(const qvwire::TKMsg& msg) override;
    void OnAutoUpgradeListReply(const qvwire::TKMsg& msg) override;
    bool HasProjectSyncWnd(const CXBox& box) const override;
    void OnVerListReply(CXBox& box, const qvwire::TKMsg& msg) override;
    void OnFileSyncReply(CXBox& box, const qvwire::TKMsg& msg) override;
    void LogTransferStatus(const CXBox& box, const std::string& text, const std::string& text2,
                           int param) override;

private:
    // The page of a tab of the gateway's open window, null when there is none.
    CBoxForm* Page(const CXBox& box, int tab) const;

    CKMsgReplyHandler m_replies;
    CModuleMultiDocTemplate* m_pTemplate = nullptr;
    CRMClientLogonLink* m_pLogonLink = nullptr;
    int m_nWaitCursor = 0;
};

} // namespace qvconsole
