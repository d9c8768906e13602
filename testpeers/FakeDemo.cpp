/*
 * Builds the demo's content for the fake platform: point values from a formula, record lists dated
 * back from a given time, and the bodies that carry them. ScriptDemoPlatform installs a chain of
 * message scripts and three frame handlers; DemoPageScript picks a list by message kind,
 * serialises it and passes unknown kinds on to the next script. Live replies, pushes and history
 * rows all take their values from DemoPointValue, which depends only on SN, handle and time, so
 * they agree for the same moment. Nothing is stored here: gateways come from the caller or from
 * the platform.
 */
#include "testpeers/FakeDemo.h"

#include "common/wire/BinArchive.h"
#include "common/wire/TagValue.h"
#include "testpeers/FakeDemoTools.h"
#include "testpeers/FakeFleetReplies.h"
#include "testpeers/FakeTagDb.h"

#include <json/json.h>

#include <cmath>
#include <ctime>
#include <optional>

namespace qvpeers {

namespace {

// Copies the bytes out, since the callers' archives are locals that end with the function.
std::vector<std::uint8_t> DemoBytes(const qvwire::CBinArchive& ar)
{
    return {ar.Buffer(), ar.Buffer() + ar.Length()};
}

// The value is computed from the gateway's SN but labelled with its uid, so the two must come from
// the same gateway.
void WritePointValue(qvwire::CBinArchive& ar, const FakeGateway& g, std::int32_t handle, std::int64_t t)
{
    qvwire::TTagValue v;
    v.SetDouble(DemoPointValue(g.sn, handle, t));
    v.boxId = g.uid;
    v.sensorId = handle;
    v.timeSec = static_cast<std::int32_t>(t);
    v.Serialize(ar);
}

constexpr std::int32_t kKmsgAppEvents = 6001;
constexpr std::int32_t kKmsgFetchState = 50009;

// The state page's replies: run mode (no data: normal), maintenance start, network.
std::string StateReplyData(std::int32_t param)
{
    qvwire::CBinArchive ar(1024);
    // Param 0 matches neither branch, so nothing is written for it.
    if (param == 1) {
        ar.WriteInt32(0);
        ar.WriteString("维护模式已启动");
        ar.WriteInt32(1);
    } else if (param == 2) {
        ar.WriteInt32(0);
        ar.WriteInt32(1);
        for (const char* s : {"eth0", "192.168.1.10", "255.255.255.0", "192.168.1.1", "02:42:c0:a8:01:0a"})
            ar.WriteString(s);
        ar.WriteInt32(1);
        for (const char* s : {"eth0", "0.0.0.0", "192.168.1.1", ""})
            ar.WriteString(s);
    }
    return std::string(ar.Payload());
}

std::int64_t Now()
{
    return static_cast<std::int64_t>(std::time(nullptr));
}

// The gateway a request names by its SN, which follows a leading int32 when `leading`.
std::optional<FakeGateway> RequestGateway(const CFakePlatform& fake, const qvwire::CRPFrame& frame, bool leading,
                                          std::int32_t* word = nullptr)
{
    qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, frame.Body().data(), static_cast<int>(frame.Body().size()));
    std::int32_t first = 0;
    std::string sn;
    // The integer has to be read first when the request has one, or the SN would be read from the
    // wrong offset.
    if (leading)
        ar.ReadInt32(first);
    ar.ReadString(sn);
    // Filled in even when no gateway matches, so a caller must test the returned gateway as well
    // as the word.
    if (word)
        *word = first;
    for (const auto& g : fake.Gateways())
        if (g.sn == sn)
            return g;
    return std::nullopt;
}

} // namespace

// Gives the points in the order of the description. Text that doesn't parse gives an empty list
// rather than an error, and the body builders then write a count of zero.
std::vector<DemoPoint> DemoPointsOf(const FakeGateway& gateway)
{
    std::vector<DemoPoint> out;
    Json::Value root;
    Json::CharReaderBuilder b;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(b.newCharReader());
    const std::string& text = gateway.descJson;
    if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors))
        return out;
    // A missing devices or sensors member reads as a null value, which iterates as empty, so that
    // part simply adds no points.
    for (const auto& dev : root["devices"])
        for (const auto& s : dev["sensors"])
            out.push_back({s["handle"].asInt(), s["name"].asString()});
    return out;
}

double DemoPointValue(const std::string& sn, std::int32_t handle, std::int64_t t)
{
    // A slow day curve and a 90-minute ripple (smooth at the history's 5-minute steps);
    // base and phase taken from the SN and handle.
    std::uint32_t seed = static_cast<std::uint32_t>(handle) * 2654435761u;
    // Unsigned arithmetic wraps in a defined way, and unsigned char keeps bytes above 127
    // positive, so the seed is the same on every run and platform.
    for (unsigned char c : sn)
        seed = seed * 31u + c;
    // The base lies between 20 and 219, and the phase below between 0 and 6.27, just under a full
    // turn.
    const double base = 20.0 + static_cast<double>(seed % 200);
    const double phase = static_cast<double>(seed % 628) / 100.0;
    const double x = static_cast<double>(t % 86400) / 86400.0 * 2.0 * M_PI;
    // The swings are 15% and 3% of the base. A seed of 80 gives base 100 and phase 0.80; when t is
    // a multiple of 86400 both sines are sin(0.80), about 0.717, and the result is 112.91. Sixteen
    // ripples fit exactly in a day, so the curve has no jump where the day wraps.
    const double v = base + base * 0.15 * std::sin(x + phase) +
                     base * 0.03 * std::sin(static_cast<double>(t % 5400) / 5400.0 * 2.0 * M_PI + phase);
    return std::round(v * 100.0) / 100.0;
}

std::vector<std::uint8_t> BuildBoxRTDataBody(const FakeGateway& gateway, std::int64_t t)
{
    // Kept in a local because the count goes out before the points, and each call would parse the
    // JSON again.
    const auto points = DemoPointsOf(gateway);
    qvwire::CBinArchive ar(static_cast<int>(256 + points.size() * 64));
    ar.WriteString(gateway.sn);
    ar.WriteInt32(0);
    ar.WriteInt32(gateway.pver);
    ar.WriteInt32(static_cast<std::int32_t>(points.size()));
    for (const auto& p : points) {
        // The handle appears twice for each point: here, ahead of a byte, and again as the
        // sensorId inside the value.
        ar.WriteInt32(p.handle);
        ar.WriteByte(1);
        WritePointValue(ar, gateway, p.handle, t);
    }
    return DemoBytes(ar);
}

// Covers only gateways with bit 0 of state set: state 5 is in, state 4 is not. If there are none,
// the body is just a zero count.
std::vector<std::uint8_t> BuildRTValuesBody(const std::vector<FakeGateway>& gateways, std::int64_t t)
{
    qvwire::CBinArchive ar(1 << 16);
    std::int32_t count = 0;
    // The count precedes the values, hence two passes. Both must apply the same state test, or the
    // count wouldn't match the values that follow.
    for (const auto& g : gateways)
        if (g.state & 1u)
            count += static_cast<std::int32_t>(DemoPointsOf(g).size());
    ar.WriteInt32(count);
    for (const auto& g : gateways)
        if (g.state & 1u)
            for (const auto& p : DemoPointsOf(g))
                WritePointValue(ar, g, p.handle, t);
    return DemoBytes(ar);
}

// The layout of BuildRTValuesBody for one gateway, but without the state test, so it also gives
// values when bit 0 is clear.
std::vector<std::uint8_t> BuildGatewayValuesBody(const FakeGateway& gateway, std::int64_t t)
{
    const auto points = DemoPointsOf(gateway);
    qvwire::CBinArchive ar(static_cast<int>(64 + points.size() * 64));
    ar.WriteInt32(static_cast<std::int32_t>(points.size()));
    for (const auto& p : points)
        WritePointValue(ar, gateway, p.handle, t);
    return DemoBytes(ar);
}

std::string SoeReplyData(const std::vector<qvwire::TSoeRecord>& records)
{
    qvwire::CBinArchive ar(static_cast<int>(64 + records.size() * 256));
    ar.WriteInt32(0);
    ar.WriteInt32(static_cast<std::int32_t>(records.size()));
    // Each record is copied, so Serialize works on the copy and the caller's list stays as it was.
    // The other builders with a const list do the same.
    for (auto r : records)
        r.Serialize(ar, false);
    return std::string(ar.Payload());
}

std::string MaintReplyData(const std::vector<qvwire::TMaintRecord>& records)
{
    qvwire::CBinArchive ar(static_cast<int>(64 + records.size() * 256));
    // Three zero words stand before the count here, where the SOE, jitter, SWR and log replies
    // have one.
    ar.WriteInt32(0);
    ar.WriteInt32(0);
    ar.WriteInt32(0);
    ar.WriteInt32(static_cast<std::int32_t>(records.size()));
    for (auto r : records)
        r.Serialize(ar, false);
    return std::string(ar.Payload());
}

std::string JitterReplyData(const std::vector<qvwire::TJitterRecord>& records)
{
    qvwire::CBinArchive ar(static_cast<int>(64 + records.size() * 16));
    ar.WriteInt32(0);
    ar.WriteInt32(static_cast<std::int32_t>(records.size()));
    for (auto r : records)
        r.Serialize(ar, false);
    return std::string(ar.Payload());
}

std::string SwrReplyData(const std::vector<qvwire::TSwrSample>& samples)
{
    qvwire::CBinArchive ar(static_cast<int>(64 + samples.size() * 8));
    ar.WriteInt32(0);
    ar.WriteInt32(static_cast<std::int32_t>(samples.size()));
    for (auto sample : samples)
        sample.Serialize(ar);
    return std::string(ar.Payload());
}

std::string LogReplyData(const std::vector<qvwire::CLogObject>& records)
{
    // Room is summed from the real text sizes, as these have no fixed bound: one record with texts
    // of 3 and 21 bytes gives 64 + 64 + 3 + 21 = 152.
    std::size_t room = 64;
    for (const auto& r : records)
        room += 64 + r.m_strObject.size() + r.m_strText.size();
    qvwire::CBinArchive ar(static_cast<int>(room));
    ar.WriteInt32(0);
    ar.WriteInt32(static_cast<std::int32_t>(records.size()));
    for (auto r : records)
        r.Serialize(ar, false);
    return std::string(ar.Payload());
}

std::vector<qvwire::CLogObject> DemoLogRecords(std::int64_t t)
{
    static const char* const kTexts[][2] = {{"NET", "平台连接已建立"}, {"C1", "采集通道启动"},
                                            {"D1", "设备响应超时,重试"}, {"C1", "采集周期 1000ms"}};
    std::vector<qvwire::CLogObject> out;
    for (int i = 0; i < 4; ++i) {
        qvwire::CLogObject r;
        // One minute apart and oldest first, from t - 240 to t - 60.
        r.m_nTime = static_cast<std::int32_t>(t - (4 - i) * 60);
        r.m_nType = 1;
        r.m_nSource = 1;
        // Only the third record, the device timeout, gets level 1.
        r.m_nLevel = i == 2 ? 1 : 0;
        r.m_strObject = kTexts[i][0];
        r.m_strText = kTexts[i][1];
        out.push_back(r);
    }
    return out;
}

std::string ECatchReplyData(std::vector<qvwire::CCorvletECatch> records)
{
    std::size_t room = 64;
    for (const auto& r : records)
        room += 64 + r.m_strInfo.size() + r.m_strExtra.size() + r.m_data.size();
    qvwire::CBinArchive ar(static_cast<int>(room));
    // This reply starts with 1, not with the zero word the other lists use.
    ar.WriteUInt32(1);
    ar.WriteInt32(static_cast<std::int32_t>(records.size()));
    for (auto& r : records) {
        // The time is written ahead of each record, apart from what Serialize writes.
        ar.WriteInt32(r.m_nTime);
        r.Serialize(ar);
    }
    return std::string(ar.Payload());
}

std::vector<qvwire::CCorvletECatch> DemoECatchRecords(std::int64_t t)
{
    std::vector<qvwire::CCorvletECatch> out(2);
    out[0].m_nTime = static_cast<std::int32_t>(t - 3000);
    out[0].m_nType = 1;
    out[0].m_strInfo = "PT101 通讯超时";
    out[1].m_nTime = static_cast<std::int32_t>(t - 900);
    out[1].m_nType = 2;
    out[1].m_strInfo = "FT101 数据越界";
    return out;
}

std::string AppEventsReplyData(std::vector<qvwire::TAppEvent> events)
{
    qvwire::CBinArchive ar(static_cast<int>(64 + events.size() * 512));
    // The count comes first here, with no word before it.
    ar.WriteInt32(static_cast<std::int32_t>(events.size()));
    for (auto& e : events)
        e.Serialize(ar);
    return std::string(ar.Payload());
}

std::vector<qvwire::TAppEvent> DemoAppEvents(std::int64_t t)
{
    static const char* const kTags[][3] = {{"PT101", "进水压力", "进水压力越上限"},
                                           {"TT101", "水温", "水温恢复正常"},
                                           {"P1RUN", "一号泵运行", "一号泵启动"}};
    std::vector<qvwire::TAppEvent> out;
    for (int i = 0; i < 6; ++i) {
        qvwire::TAppEvent e;
        e.uid = 1000 + i;
        // Forty minutes apart and oldest first, from t - 14400 to t - 2400.
        e.timeSec = static_cast<std::int32_t>(t - (6 - i) * 2400);
        e.source = qvwire::TCountedStr("逻辑");
        e.sourceModule = 1;
        e.sourceReason = qvwire::TCountedStr(i % 3 == 0 ? "越限" : "变位");
        // i % 3 runs through the three tags twice. The reason and level above and below use the
        // same remainder, so the over-limit event (i = 0 and 3) alone has level 2; keep them in
        // step with the table.
        e.tagName = qvwire::TCountedStr(kTags[i % 3][0]);
        e.tagDesc = qvwire::TCountedStr(kTags[i % 3][1]);
        e.level = i % 3 == 0 ? 2 : 1;
        e.content = qvwire::TCountedStr(kTags[i % 3][2]);
        out.push_back(e);
    }
    return out;
}

std::vector<qvwire::TSoeRecord> DemoSoeRecords(std::int64_t t)
{
    static const char* const kItems[] = {"一号泵", "二号泵", "进线开关", "出水阀"};
    std::vector<qvwire::TSoeRecord> out;
    for (int i = 0; i < 8; ++i) {
        qvwire::TSoeRecord r;
        r.m_strItem = kItems[i % 4];
        // Sub-item, action value and action text all follow i % 2 and must agree: even records
        // close, odd ones open. With four items in turn, each item keeps the same action both
        // times.
        r.m_strSubItem = i % 2 ? "分闸" : "合闸";
        // Half an hour apart, from t - 14400 to t - 1800.
        r.m_nTime = static_cast<std::int32_t>(t - (8 - i) * 1800);
        // Gives the records different milliseconds, from 0 up to 819 for i = 7, all within one
        // second.
        r.m_nMillis = static_cast<std::int16_t>(i * 117 % 1000);
        r.m_nType = 2;
        r.m_nActionValue = i % 2 ? 0 : 1;
        r.m_strActionText = i % 2 ? "断开" : "闭合";
        // Records 2 and 5 get code 3 and the protection text; the code and the text use the same
        // test so that they match.
        r.m_nReasonCode = i % 3 == 2 ? 3 : 1;
        r.m_strReasonText = i % 3 == 2 ? "保护动作" : "远方操作";
        out.push_back(r);
    }
    return out;
}

std::vector<qvwire::TMaintRecord> DemoMaintRecords(std::int64_t t)
{
    static const char* const kTitles[] = {"巡检", "更换滤网", "校准仪表"};
    static const char* const kTexts[] = {"设备运行正常", "一号泵进口滤网已更换", "压力变送器零点校准"};
    std::vector<qvwire::TMaintRecord> out;
    for (int i = 0; i < 3; ++i) {
        qvwire::TMaintRecord r;
        // Multiplied before it is divided, so the steps are half days: 129600, 86400 and 43200
        // seconds before t.
        r.m_nTime = static_cast<std::int32_t>(t - (3 - i) * 86400 / 2);
        r.m_nType = static_cast<std::uint16_t>(i + 1);
        r.m_nSource = 1;
        // Only the middle record, the filter change, gets level 100.
        r.m_nLevel = static_cast<std::uint16_t>(i == 1 ? 100 : 1);
        r.m_nModule = 1;
        r.m_strTitle = kTitles[i];
        r.m_strContent = kTexts[i];
        out.push_back(r);
    }
    return out;
}

CFakePlatform::KMsgScript DemoPageScript(CFakePlatform::KMsgScript next)
{
    // next is captured by copy, so the returned script stays usable after this function's argument
    // is gone.
    return [next](ConnId conn, const qvwire::TKMsg& msg) -> std::optional<std::vector<qvwire::TKMsg>> {
        // The tool pages are asked first, and a reply from them ends the search, so a kind they
        // answer never reaches the branches below.
        if (auto tool = DemoToolPageReply(msg, Now()))
            return std::vector<qvwire::TKMsg>{std::move(*tool)};
        // Clears the top bit, so a kind matches with or without it, and the reply carries the
        // cleared kind. A message passed on to next keeps its kind as received.
        const std::int32_t kind = msg.m_nKind & 0x7FFFFFFF;
        // May stay empty and still be sent: an unknown kind returns from the last branch, so
        // whatever gets past the chain has a reply.
        std::string data;
        if (kind == qvwire::KMSG_FETCH_SOE)
            data = SoeReplyData(DemoSoeRecords(Now()));
        else if (kind == qvwire::KMSG_FETCH_MAINT_RECORD)
            data = MaintReplyData(DemoMaintRecords(Now()));
        else if (kind == kKmsgAppEvents)
            data = AppEventsReplyData(DemoAppEvents(Now()));
        else if (kind == qvwire::KMSG_FETCH_SWR_RECORD) {
            // Module, SIM, PPP and channel 1 up, signal quality 24, every 10 minutes.
            std::vector<qvwire::TSwrSample> samples;
            // Counts down so that the samples run oldest first, from an hour ago to ten minutes
            // ago. The flag word works out as 0x0F + 0xC00 = 0xC0F.
            for (int i = 6; i > 0; --i)
                samples.push_back({static_cast<std::int32_t>(Now() - i * 600), 0x0Fu | (24u << 7)});
            data = SwrReplyData(samples);
        } else if (kind == qvwire::KMSG_FETCH_LOG)
            data = LogReplyData(DemoLogRecords(Now()));
        else if (kind == qvwire::KMSG_FETCH_ECATCH_RECORD)
            data = ECatchReplyData(DemoECatchRecords(Now()));
        else if (kind == qvwire::KMSG_FETCH_TIMER_JITTER)
            data = JitterReplyData({{static_cast<std::int32_t>(Now() - 5400), 3},
                                    {static_cast<std::int32_t>(Now() - 1200), -2}});
        else if (kind == kKmsgFetchState && msg.m_nParam >= 0 && msg.m_nParam <= 2)
            data = StateReplyData(msg.m_nParam);
        else
            return next ? next(conn, msg) : std::nullopt;
        qvwire::TKMsg reply;
        // SN and param are echoed from the request.
        reply.m_strSN = msg.m_strSN;
        reply.m_nKind = kind;
        reply.m_nParam = msg.m_nParam;
        reply.m_data = std::move(data);
        return std::vector<qvwire::TKMsg>{reply};
    };
}

// Rows come out by gateway, then point, then time. Both ends are included: from 0 to 600 with step
// 300 gives three rows per point. The step must be above zero or the loop wouldn't end; a from
// later than to gives no rows.
std::vector<CInfluxFixture::Point> DemoHistoryPoints(const std::vector<FakeGateway>& gateways,
                                                     std::int64_t from, std::int64_t to, int step)
{
    std::vector<CInfluxFixture::Point> out;
    for (const auto& g : gateways)
        for (const auto& p : DemoPointsOf(g))
            for (std::int64_t t = from; t <= to; t += step) {
                CInfluxFixture::Point row;
                row.measurement = g.sn;
                // History is keyed by the point's name, while the live values carry its handle;
                // the value itself is computed from the handle in both.
                row.tag = p.name;
                row.kind = 2;
                row.doubleValue = DemoPointValue(g.sn, p.handle, t);
                // Seconds to nanoseconds in 64 bits: 1700000000 becomes 1.7e18, still below the
                // limit of about 9.2e18.
                row.timeNs = t * 1000000000LL;
                out.push_back(std::move(row));
            }
    return out;
}

void ScriptDemoPlatform(CFakePlatform& fake)
{
    // The page script hands what it doesn't know to the tag script, and the fleet script wraps
    // both.
    fake.SetKMsgScript(FleetDemoScript(DemoPageScript(DemoTagScript())));
    // Starts from the reply already set and changes two fields, so the rest of it is kept.
    auto logon = fake.LogonReplyScript();
    logon.subCode = 2;
    logon.firmware = kDemoPlatformFw;
    fake.SetLogonReply(logon);
    // The handlers keep this pointer and read the gateways at each request, so they see later
    // changes to the list.
    CFakePlatform* self = &fake;
    // Each handler answers a known gateway (the values go out right after the answer: the
    // console handles frames in order, so the description's points exist when they arrive)
    // and leaves anything else to the built-in answer.
    fake.RegisterHandler(kCmdBoxDescGet, [self](ConnId conn, const qvwire::CRPFrame& frame) {
        const auto g = RequestGateway(*self, frame, false);
        // A gateway without a description counts as unknown here, and returning false leaves the
        // frame to the built-in answer.
        if (!g || g->descJson.empty())
            return false;
        self->Send(conn, kCmdBoxDescGet, BuildBoxDescBody(g->sn, &*g));
        self->Send(conn, kCmdRTValues, BuildGatewayValuesBody(*g, Now()));
        return true;
    });
    fake.RegisterHandler(kCmdRegisterBox, [self](ConnId conn, const qvwire::CRPFrame& frame) {
        std::int32_t flag = 0;
        const auto g = RequestGateway(*self, frame, true, &flag);
        // Only flag 1 is handled; with any other flag the request goes to the built-in answer even
        // for a known gateway.
        if (!g || flag != 1)
            return false;
        self->Send(conn, kCmdRegisterBox, BuildRegisterBoxBody(flag, g->sn, true));
        self->Send(conn, kCmdRTValues, BuildGatewayValuesBody(*g, Now()));
        return true;
    });
    fake.RegisterHandler(kCmdBoxRTData, [self](ConnId conn, const qvwire::CRPFrame& frame) {
        // The leading integer is read only to get to the SN; its value isn't used.
        const auto g = RequestGateway(*self, frame, true);
        if (!g)
            return false;
        self->Send(conn, kCmdBoxRTData, BuildBoxRTDataBody(*g, Now()));
        return true;
    });
}

// Sends one frame with the values of all gateways whose state bit 0 is set, computed for the
// caller's t rather than the current time, and returns what Broadcast returns.
int PushDemoValues(CFakePlatform& fake, std::int64_t t)
{
    qvwire::RPFrameHeader header;
    header.command = kCmdRTValues;
    // The header's value field carries the platform's current database version.
    header.value = fake.DbVersion();
    return fake.Broadcast(header, BuildRTValuesBody(fake.Gateways(), t));
}

} // namespace qvpeers
