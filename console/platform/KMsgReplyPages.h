#pragma once
// IKMsgReplyPages: the pages of a device window and the fleet administration windows that
// the KMsg reply handling hands replies to. They live in the shell; every call does
// nothing (and every window id is 0) by default, as when the page or window is not open.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "common/sys/MsgTarget.h"
#include "common/wire/KMsg.h"
#include "common/wire/UxRecord.h"

namespace qvconsole {

class CXBox;

class IKMsgReplyPages {
public:
    virtual ~IKMsgReplyPages() = default;

    // --- pages of a gateway's device window (0: the page is not open) ---
    virtual qvsys::MsgTargetId FieldForwardingPage(const CXBox& /*box*/) const { return 0; }
    virtual qvsys::MsgTargetId EzAppPage(const CXBox& /*box*/) const { return 0; }

    // The edge-app page's reply handlers; called only while EzAppPage(box) is not 0.
    virtual void OnAppConfigReply(CXBox& /*box*/, const qvwire::TKMsg& /*msg*/) {}
    virtual void OnAppConfigSetReply(CXBox& /*box*/, const qvwire::TKMsg& /*msg*/) {}
    virtual void OnAppTablesReply(CXBox& /*box*/, const qvwire::TKMsg& /*msg*/) {}
    virtual void OnAppTagValuesReply(CXBox& /*box*/, const qvwire::TKMsg& /*msg*/) {}
    virtual void OnAppEventsReply(CXBox& /*box*/, const qvwire::TKMsg& /*msg*/) {}
    virtual void OnAppOperationReply(CXBox& /*box*/, const qvwire::TKMsg& /*msg*/) {}
    virtual void OnAppExtDbReply(CXBox& /*box*/, const qvwire::TKMsg& /*msg*/) {}
    virtual void OnAppManualSetReply(CXBox& /*box*/, const qvwire::TKMsg& /*msg*/) {}

    // The console page of the open device window; nothing when that page is not there.
    virtual void OnShellDeviceReply(CXBox& /*box*/, const qvwire::TKMsg& /*msg*/) {}

    // The field data page of the open device window.
    virtual void ResetTagReport(CXBox& /*box*/) {}
    virtual void OnTagECatchSet(CXBox& /*box*/, const std::string& /*firstTag*/, std::int32_t /*rsn*/,
                                const std::string& /*rss*/) {}
    virtual void OnTagWriteReply(CXBox& /*box*/, const std::string& /*text*/, std::int32_t /*result*/,
                                 const std::string& /*resultText*/) {}

    // The gateway's project synchronisation window.
    virtual bool HasProjectSyncWnd(const CXBox& /*box*/) const { return false; }
    virtual void OnVerListReply(CXBox& /*box*/, const qvwire::TKMsg& /*msg*/) {}
    virtual void OnFileSyncReply(CXBox& /*box*/, const qvwire::TKMsg& /*msg*/) {}

    // The project export window: the library version a gateway reported.
    virtual void SetLibraryVersion(const std::string& /*sn*/, std::uint32_t /*version*/) {}

    // --- fleet administration windows (each a no-op while its window does not exist) ---
    virtual void OnSessionListReply(const qvwire::TKMsg& /*msg*/) {}
    virtual void OnTestBoxListReply(const qvwire::TKMsg& /*msg*/) {}
    virtual void OnReloadReply(const qvwire::TKMsg& /*msg*/) {}
    virtual void OnStatisticsReply(const qvwire::TKMsg& /*msg*/) {}
    virtual void OnAutoUpgradeReply(CXBox& /*box*/, const qvwire::TKMsg& /*msg*/) {}
    virtual void OnAutoUpgradeSetReply(const qvwire::TKMsg& /*msg*/) {}
    virtual void OnAutoUpgradeListReply(const qvwire::TKMsg& /*msg*/) {}
    virtual void OnPatchRefreshReply(const qvwire::TKMsg& /*msg*/) {}
    virtual void OnDeviceInfoReply(const qvwire::TKMsg& /*msg*/) {}

    // The operation record window: its id (0: not open) and its record list, replaced whole.
    virtual qvsys::MsgTargetId UxRecordsWnd() const { return 0; }
    virtual void SetUxRecords(std::deque<qvwire::TUxRecord>&& /*records*/) {}

    // The two state-change windows (black: the blacklist one): id (0: not open) and the
    // held reply, which the window owns from then on (the previous one is freed).
    virtual qvsys::MsgTargetId RSMgrWnd(bool /*black*/) const { return 0; }
    virtual void HoldStateReply(bool /*black*/, std::unique_ptr<qvwire::TKMsg> /*msg*/) {}
};

} // namespace qvconsole
