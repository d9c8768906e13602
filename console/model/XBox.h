#pragma once
// One gateway as the console sees it: identity and versions, its texts and settings, the
// points built from its description, and the record lists the device pages read.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/sys/MsgTarget.h"
#include "common/wire/AppEvent.h"
#include "common/wire/CorvletECatch.h"
#include "common/wire/DeviceReplyRecords.h"
#include "common/wire/DxRecords.h"
#include "common/wire/KMsg.h"
#include "common/wire/LogObject.h"
#include "common/wire/MaintRecord.h"
#include "common/wire/SoeRecord.h"
#include "console/model/BoxCfgParam.h"
#include "console/model/BoxRxStatus.h"
#include "console/model/UDb.h"
#include "console/model/XBoxIoChannelMgr.h"
#include "console/model/XObject.h"
#include "console/model/XSensor.h"

namespace qvwire {
class CBinArchive;
}

namespace qvconsole {

class CXDb;

// A window that belongs to one gateway and goes with it (online maintenance, auto-upgrade).
class IXBoxWnd {
public:
    virtual ~IXBoxWnd() = default;
};

class CXBox : public CXObject {
public:
    using SensorMap = std::map<std::string, std::unique_ptr<CXSensor>>;

    explicit CXBox(CXDb* owner);
    ~CXBox() override;

    // A number no other gateway of this run has: what messages about the gateway carry
    // (CXDb::FindBoxById), so a message never holds a pointer to a deleted gateway.
    std::uint64_t BoxId() const { return m_nBoxId; }

    // Applies m_strDescJson: 0; -1 when it does not parse or names another SN; -2 without
    // "devices". A failure changes nothing.
    int LoadDescription();
    // Reads a real-time value block into the points. Stops at the first read failure; a
    // value cut short changes no point.
    void ReadRealtimeValues(qvwire::CBinArchive& ar);
    // Points of the ordered list whose lower-case name (or description) holds the text.
    void FindSensors(const std::string& text, int byDesc);

    CXSensor* FindSensor(const std::string& name) const;

    void ClearEzApps() { m_lstEzApps.clear(); }
    void ClearDxRecords(int flag) { flag == 0 ? m_lstDxInfo.clear() : m_lstDxDiag.clear(); }
    void ClearAppEvents() { m_lstAppEvents.clear(); }
    void ClearSoeRecords() { m_lstSoe.clear(); }
    void ClearECatch() { m_lstECatch.clear(); }
    void ClearJitterRecords() { m_lstJitter.clear(); }
    void ClearMaintRecords() { m_lstMaint.clear(); }

    CXDb* m_pXDb = nullptr;
    std::unique_ptr<CUDb> m_pUDb;   // tag database; its m_pBox names this gateway
    std::string m_strSN;
    std::int32_t m_nUid = 0;
    std::int32_t m_nPver = 0;
    std::int32_t m_nLver = 0;
    std::int32_t m_bAbsent = 0;
    std::uint32_t m_dwAddress = 0;
    std::string m_strBcode;
    std::string m_strMount;
    std::string m_strCoor;
    std::string m_strInfo1;
    std::string m_strInfo2;
    std::int32_t m_nCsq = -1;
    std::int32_t m_nPointCount = 0;
    std::string m_strImei;
    std::string m_strCcid;
    std::int32_t m_nOsk = 0;
    std::string m_strLink1;   // the device-information reply's link texts
    std::string m_strLink2;
    std::string m_strDayRx;   // and its daily receive text
    std::string m_strCfgJson;
    std::string m_strDescJson;
    std::unique_ptr<TBoxCfgParam> m_pCfgParam;

    // Automatic firmware upgrade state, filled by the upgrade windows.
    std::string m_strFwVer;          // the gateway's firmware version text
    std::int32_t m_nFwVer = 0;       // VersionToInt of m_strFwVer
    std::int32_t m_nAutoUpgAllow = 0;   // 1: allowed
    std::int32_t m_nAutoUpgState = 0;   // 0 stopped, <0 error, 1 running, >1 finished
    std::string m_strAutoUpgFile;
    std::int32_t m_nAutoUpgDone = 0;
    std::int32_t m_nAutoUpgTotal = 0;
    std::string m_strAutoUpgInfo;
    std::string m_strAutoUpgError;
    std::int64_t m_tAutoUpgPush = 0;
    std::int64_t m_tAutoUpgReply = 0;

    std::int32_t m_bDescChanged = 0;
    std::uint32_t m_dwState = 0;     // bit 0: online
    std::int32_t m_nDailyData = 0;
    std::unique_ptr<TBoxRxStatus> m_pRxStatus;

    std::deque<qvwire::TSwrSample> m_lstSwrSamples;
    std::deque<std::unique_ptr<qvwire::TKMsg>> m_lstHistReplies;
    std::deque<std::unique_ptr<qvwire::TKMsg>> m_lstStateReplies;
    std::deque<qvwire::TJitterRecord> m_lstJitter;
    std::deque<qvwire::TMaintRecord> m_lstMaint;
    std::deque<qvwire::TEzAppListItem> m_lstEzApps;
    std::deque<qvwire::TDxInfoRecord> m_lstDxInfo;
    std::deque<qvwire::TDxDiagRecord> m_lstDxDiag;
    // [0] filled by the reply handling, [1] kept by the log page, [2] the page's view.
    std::deque<std::unique_ptr<qvwire::CLogObject>> m_lstLogs[2];
    std::deque<qvwire::CLogObject*> m_lstLogsShown;
    std::deque<qvwire::TAppEvent> m_lstAppEvents;
    std::deque<qvwire::TSoeRecord> m_lstSoe;
    std::deque<std::unique_ptr<qvwire::CCorvletECatch>> m_lstECatch;
    std::unique_ptr<CXBoxIoChannelMgr> m_pIoChannels;
    std::string m_strPSetList;
    std::deque<std::unique_ptr<qvwire::TKMsg>> m_lstPSetReplies;

    std::int64_t m_tmDesc = 0;
    std::int32_t m_tmNewestValue = 0;
    SensorMap m_mapSensors;
    std::map<std::int32_t, CXSensor*> m_mapHandles;
    std::vector<CXSensor*> m_lstSensors;
    std::vector<CXSensor*> m_lstFound;

    // Links to the gateway's open window and tree item, set by the shell. 0 = none.
    std::int32_t m_bWndOpen = 0;
    qvsys::MsgTargetId m_hBoxWnd = 0;   // tab view: receiver of WM_BOX_DATA
    std::uintptr_t m_hTreeItem = 0;
    // The gateway's online maintenance window once opened; destroyed with the gateway.
    std::unique_ptr<IXBoxWnd> m_pSyncWnd;
    // Its automatic firmware upgrade window once opened; destroyed with the gateway.
    std::unique_ptr<IXBoxWnd> m_pAutoUpgWnd;

private:
    std::uint64_t m_nBoxId;
};

} // namespace qvconsole
