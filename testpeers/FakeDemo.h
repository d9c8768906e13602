#pragma once
// The demo answers of the simulated platform: what the demo run and the whole-program tests
// see. Real-time values of the demo gateways' points that move with the clock (the reply to
// RM_CMD_BOX_RT_DATA and the RM_CMD_RT_VALUES push), SOE and maintenance records, and the
// same points' history as rows for a time-series database.
#include "common/wire/AppEvent.h"
#include "common/wire/CorvletECatch.h"
#include "common/wire/DeviceReplyRecords.h"
#include "common/wire/KMsg.h"
#include "common/wire/LogObject.h"
#include "common/wire/MaintRecord.h"
#include "common/wire/SoeRecord.h"
#include "testpeers/FakeGateway.h"
#include "testpeers/FakePlatform.h"
#include "testpeers/InfluxFixture.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qvpeers {

// Point handles of a gateway's description (1, 2, ... in the demo), with their names.
struct DemoPoint {
    std::int32_t handle = 0;
    std::string name;
};
std::vector<DemoPoint> DemoPointsOf(const FakeGateway& gateway);

// The value of a demo point at time t (seconds since 1970): smooth, different per point.
double DemoPointValue(const std::string& sn, std::int32_t handle, std::int64_t t);

// RM_CMD_BOX_RT_DATA reply: SN, result 0, description version, count, then per point
// handle, 1, the value stamped t.
std::vector<std::uint8_t> BuildBoxRTDataBody(const FakeGateway& gateway, std::int64_t t);
// RM_CMD_RT_VALUES push: count, then the value of every point of the online gateways.
std::vector<std::uint8_t> BuildRTValuesBody(const std::vector<FakeGateway>& gateways, std::int64_t t);
// RM_CMD_RT_VALUES push of one gateway's points, whatever its state.
std::vector<std::uint8_t> BuildGatewayValuesBody(const FakeGateway& gateway, std::int64_t t);

// Reply data of KMSG_FETCH_SOE: 0, count, the records.
std::string SoeReplyData(const std::vector<qvwire::TSoeRecord>& records);
// Reply data of KMSG_FETCH_MAINT_RECORD: three 0 words, count, the records.
std::string MaintReplyData(const std::vector<qvwire::TMaintRecord>& records);
// Reply data of KMSG_FETCH_TIMER_JITTER: 0, count, the clock jumps.
std::string JitterReplyData(const std::vector<qvwire::TJitterRecord>& records);
// Reply data of KMSG_FETCH_SWR_RECORD: 0, count, the link samples.
std::string SwrReplyData(const std::vector<qvwire::TSwrSample>& samples);
// Reply data of KMSG_FETCH_LOG: 0, count, the log entries.
std::string LogReplyData(const std::vector<qvwire::CLogObject>& records);
// Reply data of KMSG_FETCH_ECATCH_RECORD, list version 1: count, each record led by its time.
std::string ECatchReplyData(std::vector<qvwire::CCorvletECatch> records);
// Reply data of the app events query (6001): count, the events.
std::string AppEventsReplyData(std::vector<qvwire::TAppEvent> events);
// A few records of the last hours before t.
std::vector<qvwire::TSoeRecord> DemoSoeRecords(std::int64_t t);
std::vector<qvwire::TMaintRecord> DemoMaintRecords(std::int64_t t);
std::vector<qvwire::TAppEvent> DemoAppEvents(std::int64_t t);

// Answers the record pages (SOE, maintenance and scheduled tasks, app events, state, clock,
// exception capture, device log, link samples) and the tool pages (DemoToolPageReply);
// anything else goes on to `next` (when given), else the kind table.
CFakePlatform::KMsgScript DemoPageScript(CFakePlatform::KMsgScript next);

// History rows of every demo point from `from` to `to` (seconds), one per `step` seconds:
// measurement = SN, tag = point name (the console's "as is" naming, flag 3).
std::vector<CInfluxFixture::Point> DemoHistoryPoints(const std::vector<FakeGateway>& gateways,
                                                     std::int64_t from, std::int64_t to, int step);

// Scripts a fake with every demo answer: gateways, tags, fleet lists, record pages, the
// platform's firmware version in the logon reply and the real-time reply. A gateway's
// description and a registration of its values are followed at once by its current values,
// so a window that opens shows them without waiting for a push. The periodic pushes are
// the caller's (PushDemoValues), so a test decides when.
void ScriptDemoPlatform(CFakePlatform& fake);
// Pushes the current values to every logged-on console; returns how many got them.
int PushDemoValues(CFakePlatform& fake, std::int64_t t);

} // namespace qvpeers
