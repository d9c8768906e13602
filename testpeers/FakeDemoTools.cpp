/*
 * Answers tool-page requests of a demo gateway with data computed from the request and the time t.
 * DemoToolPageReply is the way in: it picks a builder by message kind, the builder returns the
 * reply data as a string, and that string goes into a reply which echoes the request's SN, kind
 * and parameter. Kinds without a case of their own go to EzAppAnswer, which first reads the
 * application's head from the request body. An empty optional means that there is no answer, while
 * an empty string is an answer without data. Nothing is kept between calls, so writes and commands
 * are acknowledged but change no later reply.
 */
#include "testpeers/FakeDemoTools.h"

#include "common/wire/BinArchive.h"
#include "testpeers/FakeDemo.h"
#include "testpeers/FakeTagDb.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>

namespace qvpeers {

namespace {

// The message kinds that DemoToolPageReply chooses by. The kEz ones have no case there; they reach
// EzAppAnswer through its default branch.
constexpr std::int32_t kRxStatus = 6000;
constexpr std::int32_t kChannelList = 50004;
constexpr std::int32_t kChannelMsg = 50005;
constexpr std::int32_t kPSetList = 50010;
constexpr std::int32_t kPSetParams = 50011;
constexpr std::int32_t kEzGetConfig = 50031;
constexpr std::int32_t kEzSetConfig = 50032;
constexpr std::int32_t kEzUpdateParams = 50033;
constexpr std::int32_t kEzTables = 50035;
constexpr std::int32_t kEzTagValues = 50036;
constexpr std::int32_t kEzEvents = 50037;
constexpr std::int32_t kEzRestart = 50040;
constexpr std::int32_t kEzExtDb = 50045;
constexpr std::int32_t kEzManualSet = 50046;
constexpr std::int32_t kShellNetwork = 50052;
constexpr std::int32_t kShellParams = 50054;
constexpr std::int32_t kShellCommand = 50079;
constexpr std::int32_t kShellScript = 50080;

// Fixed archive size for DemoReplyBytes, 65536 bytes. Nothing measures the content first, so what
// a callback writes has to fit; the three short variables of EzExtDbBody are far below it.
constexpr int kRoom = 1 << 16;

// Lets the callback write into a fresh archive and returns the bytes. The payload is copied into a
// string because the archive is gone once the function returns.
template <class F>
std::string DemoReplyBytes(F&& write)
{
    qvwire::CBinArchive ar(kRoom);
    write(ar);
    return std::string(ar.Payload());
}

// The demo's texts hold no quote or backslash, so they go into JSON as they are.
std::string Quoted(const std::string& s)
{
    // Nothing is escaped here: a quote in s would end the JSON string early. Texts taken from a
    // request must therefore not pass through this function.
    return "\"" + s + "\"";
}

std::string Num(double v)
{
    // Two decimals, so 0.6 becomes "0.60". A number too long for the buffer is cut at 31
    // characters by snprintf, not written past the end.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

// The texts at the start of a request body (an edge-application head, a table name).
std::vector<std::string> LeadingTexts(const std::string& data, int count)
{
    // Reads the first count texts and ignores whatever follows them. It is all or nothing: one
    // failed read gives an empty vector, so callers test empty() once and may then index every
    // text they asked for.
    qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, data.data(), static_cast<int>(data.size()));
    std::vector<std::string> out(static_cast<std::size_t>(count));
    for (auto& s : out)
        ar.ReadString(s);
    if (ar.HasReadFailure())
        return {};
    return out;
}

// --- access statistics ---

std::string RxStatusAt(std::int64_t t)
{
    // Traffic and packets grow through the month; a link sample every four hours.
    const auto secs = static_cast<std::uint32_t>(t % (30 * 86400));
    // secs is the position in a 30-day period counted from 1970, not in a calendar month, so the
    // counters drop back at each period's end. Ten days in, secs is 864000 and sent is 28800; the
    // list then reads 28800, 29376, 14400, 13, 9600, 2, 240.
    const std::int32_t sent = static_cast<std::int32_t>(secs / 30);
    std::vector<std::int32_t> counters = {sent, sent + sent / 50, sent / 2, 12 + sent / 20000, sent / 3, 2,
                                          static_cast<std::int32_t>(secs / 3600)};
    std::vector<RxStatusSample> samples;
    // Counting down puts the oldest sample first, from 24 hours before t to 4 hours before it. The
    // one at i == 3, 12 hours back, carries -1 and 0 where the others carry 0 and 1, so the list
    // holds both cases.
    for (int i = 6; i > 0; --i) {
        const std::int32_t at = static_cast<std::int32_t>(t - i * 4 * 3600);
        samples.push_back({at, static_cast<std::int16_t>(i == 3 ? -1 : 0), static_cast<std::int16_t>(20 + i),
                           i == 3 ? 0 : 1});
    }
    // secs stays below 2592000, so both products fit into 32 bits; the larger one ends near 36
    // million.
    return RxStatusReplyData(secs * 14u, secs * 9u, 0, counters, samples);
}

// --- parameter sets ---

const char* const kIedList = R"({"iedlist":[{"name":"IED1","desc":"进线电表"},{"name":"IED2","desc":"一号泵变频器"}]})";

// Any name other than IED1 gets the drive's list, so an unknown device still has an answer; the
// name asked for is returned in front of the JSON.
std::string PSetParamsAt(const std::string& ied, std::int64_t t)
{
    struct P {
        const char* tag;
        const char* dsc;
        std::int32_t handle;
    };
    // Handle 0 marks a setting with a fixed value. The other handles go to DemoPointValue together
    // with the device name, which takes the place of an SN there.
    static const P kMeter[] = {{"Ua", "A相电压", 201}, {"Ia", "A相电流", 202}, {"P", "有功功率", 203}, {"CT", "电流变比", 0}};
    static const P kDrive[] = {{"Fset", "设定频率", 101}, {"Fout", "输出频率", 102}, {"Tacc", "加速时间", 0}};
    const bool meter = ied == "IED1";
    std::string json = R"({"pslist":[)";
    const P* list = meter ? kMeter : kDrive;
    const std::size_t n = meter ? std::size(kMeter) : std::size(kDrive);
    for (std::size_t i = 0; i < n; ++i) {
        // Settings (handle 0) stay; measured values move with the clock.
        const std::string val = list[i].handle ? Num(DemoPointValue(ied, list[i].handle, t)) : (meter ? "200" : "15");
        // The comma goes before every entry but the first. One operand must be a std::string,
        // since two character pointers cannot be added. Time stamps step back by a second per row:
        // t, t - 1, t - 2.
        json += (i ? "," : "") + std::string(R"({"tag":)") + Quoted(list[i].tag) + R"(,"dsc":)" + Quoted(list[i].dsc) +
                R"(,"val":)" + Quoted(val) + R"(,"vq":"0","ts":)" + std::to_string(t - static_cast<std::int64_t>(i)) +
                "}";
    }
    return TwoTextsData(ied, json + "]}");
}

// --- field forwarding ---

std::string DxInfoAt()
{
    // Fixed configuration of two forwarding objects. DxDiagAt uses the same names DX1 and DX2, so
    // configuration and state describe the same pair; rename them in both places.
    qvwire::TDxInfoRecord mqtt;
    mqtt.m_strObject = "DX1";
    mqtt.m_strContent = "MQTT 上云";
    mqtt.m_nEnable = 1;
    mqtt.m_nPortType = 4;
    mqtt.m_items = {{"host", "127.0.0.1", "服务器"}, {"port", "1883", "端口"}, {"topic", "qv/rt", "发布主题"}};
    qvwire::TDxInfoRecord iec;
    iec.m_strObject = "DX2";
    iec.m_strContent = "IEC104 转发";
    iec.m_nEnable = 1;
    iec.m_nPortType = 2;
    iec.m_items = {{"port", "2404", "监听端口"}, {"asdu", "1", "公共地址"}};
    return DxInfoReplyData({mqtt, iec});
}

// One object is connected and has a message list, the other waits with an error and has none, so a
// page gets both forms from one reply.
std::string DxDiagAt(std::int64_t t)
{
    qvwire::TDxDiagRecord mqtt;
    mqtt.m_strObject = "DX1";
    mqtt.m_nNumber = 1;
    mqtt.m_nTime = static_cast<std::int32_t>(t - 3 * 3600);
    mqtt.m_nState = 1;
    mqtt.m_strTips = "已连接";
    // The second message is stamped with the start of the current minute and numbered by the
    // minutes since midnight UTC, so time and number change together. At 3725 seconds into the day
    // it is stamped 3720 and reports batch 62.
    mqtt.m_items = {{1, static_cast<std::int32_t>(t - 3 * 3600), 1, "连接成功"},
                    {2, static_cast<std::int32_t>(t - t % 60), 1, "发布 " + std::to_string(t % 86400 / 60) + " 批数据"}};
    qvwire::TDxDiagRecord iec;
    iec.m_strObject = "DX2";
    iec.m_nNumber = 2;
    iec.m_nTime = static_cast<std::int32_t>(t - 600);
    iec.m_nState = 0;
    iec.m_nError = -2;
    iec.m_strTips = "等待主站连接";
    return DxDiagReplyData({mqtt, iec});
}

// --- channel monitor ---

std::uint16_t ModbusCrc(const std::vector<std::uint8_t>& bytes)
{
    // CRC-16 as Modbus RTU defines it: start value 0xFFFF, bits taken lowest first, polynomial
    // 0xA001 in reflected form. The bytes 01 03 00 00 00 02 give 0x0BC4.
    std::uint16_t crc = 0xFFFF;
    for (std::uint8_t b : bytes) {
        crc ^= b;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1u) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001u) : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}

// Appends the checksum of everything in the vector so far, so it must be called once, after the
// last data byte.
void AddCrc(std::vector<std::uint8_t>& bytes)
{
    const std::uint16_t crc = ModbusCrc(bytes);
    // Modbus RTU sends the checksum's low byte first, unlike the register data, which goes high
    // byte first. 0x0BC4 is appended as C4 0B.
    bytes.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(crc >> 8));
}

// The last second's traffic: a register read and its answer on an acquisition channel, a
// value report on a forwarding one.
std::vector<ChannelPacket> ChannelPacketsAt(std::int32_t kind, const std::string& name, std::int64_t t)
{
    const auto at = static_cast<std::int32_t>(t - 1);
    // Kind 1 is a forwarding channel and carries JSON text; other kinds show a Modbus exchange.
    // The channel name serves as the SN for DemoPointValue, so the value belongs to that channel.
    if (kind == 1) {
        const std::string json = "{\"PT101\":" + Num(DemoPointValue(name, 1, t)) + "}";
        return {{0, 0, at, 250, 1, "上报实时数据", std::vector<std::uint8_t>(json.begin(), json.end())}};
    }
    // Station 1, function 3, start register 0, two registers. The answer below has to match it:
    // same station and function, then 4 as the byte count of two registers.
    std::vector<std::uint8_t> ask = {0x01, 0x03, 0x00, 0x00, 0x00, 0x02};
    AddCrc(ask);
    // The value times 100, with the rest cut off, is sent as one 32-bit number, high byte first.
    // 12.5 becomes 1250, which is 0x04E2, and goes out as 00 00 04 E2.
    const auto raw = static_cast<std::uint32_t>(DemoPointValue(name, 1, t) * 100.0);
    std::vector<std::uint8_t> answer = {0x01, 0x03, 0x04, static_cast<std::uint8_t>(raw >> 24),
                                        static_cast<std::uint8_t>(raw >> 16), static_cast<std::uint8_t>(raw >> 8),
                                        static_cast<std::uint8_t>(raw)};
    AddCrc(answer);
    return {{0, 0, at, 120, 1, "读", ask}, {0, 0, at, 165, 0, "读", answer}};
}

// --- the console page ---

const char* const kNetworkJson =
    R"({"interface":[)"
    R"({"name":"lan","device":"br-lan","prot":"static","ip":"192.168.1.10","mask":"255.255.255.0",)"
    R"("gw":"192.168.1.1","dns":["192.168.1.1","114.114.114.114"]},)"
    R"({"name":"wan","device":"eth1","prot":"dhcp","ip":"10.20.30.41","mask":"255.255.255.0",)"
    R"("gw":"10.20.30.1","dns":["10.20.30.1"]}]})";

// No command is run: the text is compared with a few known beginnings and a made-up answer is
// returned. Other commands are echoed with a note that there was no output.
std::string ShellCommandAnswer(const std::string& command, std::int64_t t)
{
    // Starting rfind at position 0 lets it match just the beginning of the command, so arguments
    // after the word do not matter; "date -u" counts as "date".
    const auto starts = [&](const char* word) { return command.rfind(word, 0) == 0; };
    if (starts("uptime")) {
        // Twelve days plus the seconds since midnight UTC, so the day count stays 12 and the clock
        // part restarts at midnight. Minutes are written as two separate digits to keep the
        // leading zero: 3900 seconds give "1:05".
        const std::int64_t up = 12 * 86400 + t % 86400;
        return "up " + std::to_string(up / 86400) + " days, " + std::to_string(up % 86400 / 3600) + ":" +
               std::to_string(up % 3600 / 60 / 10) + std::to_string(up % 3600 / 60 % 10) + ", load average: 0.08, 0.05, 0.01";
    }
    if (starts("uname"))
        return "Linux qv-gateway 4.14.180 armv7l GNU/Linux";
    if (starts("date")) {
        // Shown in the time zone of the machine that runs the fake. localtime_r fills the caller's
        // own tm, so concurrent calls do not share a buffer.
        const std::time_t now = static_cast<std::time_t>(t);
        std::tm local{};
        localtime_r(&now, &local);
        char buf[40];
        std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
        return buf;
    }
    return "$ " + command + "\n(演示网关: 指令已执行, 无输出)";
}

// The alarm-state switch as the write asked for it; a read finds it off.
std::string ShellParamsAnswer(const std::string& request)
{
    // The key with its quotes and colon is 20 characters long, so at + 20 is the character right
    // after the colon. The size test covers a request that ends there. The value must follow
    // directly: with a space in between it counts as off.
    const auto at = request.find("\"rtv_with_almstate\":");
    const char on = at != std::string::npos && request.size() > at + 20 ? request[at + 20] : '0';
    return std::string(R"({"rsn":0,"misc":{"rtv_with_almstate":)") + (on == '1' ? "1" : "0") + "}}";
}

// --- edge applications ---

const EzAppItem kEzApps[] = {{"PumpCtl", 1, "泵站联动控制", "qv.pumpctl"}, {"DayReport", 1, "日报表生成", "qv.dayreport"}};

// An application variable: its name and the field tag it is linked to (none: a setting).
struct EzVar {
    std::string name;
    std::string tag;
    // Shown when no field tag supplies a value; linked variables leave it at 0.
    double setting = 0;
};
// A value request names its table, and EzValuesJson compares that text with name exactly,
// including case.
struct EzTable {
    std::string name;
    std::vector<EzVar> vars;
};

// The field tags of the gateway; one the demo does not know shows the first demo gateway's.
std::vector<FakeTag> EzFieldTags(const std::string& sn, std::int64_t t)
{
    auto tags = DemoTagsAt(sn, t);
    return tags.empty() ? DemoTagsAt("QV10010001", t) : tags;
}

// PumpCtl links the first three field tags and holds two alarm limits; DayReport links the rest.
std::vector<EzTable> EzTablesOf(const std::string& sn, const std::string& app)
{
    // Just the names are needed here, so time 0 will do. EzValuesJson later looks these names up
    // among the tags of the real time, so a tag's name must not depend on the time.
    const auto tags = EzFieldTags(sn, 0);
    // With five tags, PumpCtl gets the first three and DayReport the last two. With three or
    // fewer, PumpCtl takes them all and DayReport starts again at 0, so its table is not left
    // empty while there are tags.
    const std::size_t split = std::min<std::size_t>(3, tags.size());
    const auto linked = [&](std::size_t from, std::size_t to) {
        std::vector<EzVar> vars;
        for (std::size_t i = from; i < to; ++i) {
            std::string name = tags[i].name;
            // The variable gets the lower-case name, PT101 becoming pt101, while the link keeps
            // the original spelling for the lookup. The cast to unsigned char is needed because
            // tolower is undefined for negative values.
            for (char& c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            vars.push_back({name, tags[i].name});
        }
        return vars;
    };
    // Any application name other than DayReport gets PumpCtl's tables.
    if (app == "DayReport")
        return {{"Daily", linked(split < tags.size() ? split : 0, tags.size())}};
    return {{"Main", linked(0, split)}, {"Alarm", {{"hi", {}, 0.6}, {"lo", {}, 0.2}}}};
}

// Describes the tables without values: a linked variable names its source as a path ending in the
// field tag, a setting has an empty link.
std::string EzTablesJson(const std::string& sn, const std::string& app)
{
    std::string json = R"({"tablst":[)";
    bool firstTable = true;
    for (const auto& table : EzTablesOf(sn, app)) {
        json += (firstTable ? "" : ",") + std::string(R"({"nm":)") + Quoted(table.name) + R"(,"taglst":[)";
        firstTable = false;
        for (std::size_t i = 0; i < table.vars.size(); ++i)
            json += (i ? "," : "") + std::string(R"({"nm":)") + Quoted(table.vars[i].name) + R"(,"ln":)" +
                    Quoted(table.vars[i].tag.empty() ? "" : "db.C1.D1." + table.vars[i].tag) + "}";
        json += "]}";
    }
    return json + "]}";
}

// A linked variable reads its field tag's value now; a setting its own.
std::string EzValuesJson(const std::string& sn, const std::string& app, const std::string& table, std::int64_t t)
{
    // A table name the application does not have leaves the list empty; the reply is still valid
    // JSON.
    const auto tags = EzFieldTags(sn, t);
    std::string json = R"({"tvlst":[)";
    for (const auto& tb : EzTablesOf(sn, app)) {
        if (tb.name != table)
            continue;
        for (std::size_t i = 0; i < tb.vars.size(); ++i) {
            const EzVar& var = tb.vars[i];
            // Starts as a setting of value type 2 and is replaced if a field tag has the linked
            // name. A link whose tag is not found thus shows 0.00.
            std::string value = Num(var.setting);
            int vt = 2;
            for (const FakeTag& tag : tags)
                if (!var.tag.empty() && tag.name == var.tag) {
                    vt = tag.valueKind;
                    // Type 2 keeps two decimals; other types lose their fraction and are written
                    // as whole numbers, so a running pump reads "1" and not "1.00".
                    value = vt == 2 ? Num(tag.value) : std::to_string(static_cast<long long>(tag.value));
                }
            json += (i ? "," : "") + std::string(R"({"nm":)") + Quoted(var.name) + R"(,"v":)" + Quoted(value) +
                    R"(,"vt":)" + std::to_string(vt) + R"(,"q":0,"ts":)" + std::to_string(t) + R"(,"tm":)" +
                    std::to_string(i * 10) + R"(,"ss":0,"sw":0,"sl":0})";
        }
    }
    return json + "]}";
}

std::string EzEventsJson(std::int64_t t)
{
    // Columns are tag, description, reason, event text and value. Rows run from oldest to newest:
    // 5400, 3600 and 1800 seconds before t.
    static const char* const kEvents[][5] = {{"PT101", "进水压力", "越上限", "进水压力越上限", "0.63"},
                                             {"P1RUN", "一号泵运行", "变位", "一号泵启动", "1"},
                                             {"PT101", "进水压力", "恢复", "进水压力恢复正常", "0.44"}};
    std::string json = R"({"elst":[)";
    for (int i = 0; i < 3; ++i)
        json += (i ? "," : "") + std::string(R"({"tss":)") + std::to_string(t - (3 - i) * 1800) + R"(,"tsm":)" +
                std::to_string(i * 150) + R"(,"ll":)" + (i == 0 ? "2" : "1") + R"(,"src":"logic","srr":)" +
                Quoted(kEvents[i][2]) + R"(,"tid":1,"tnm":)" + Quoted(kEvents[i][0]) + R"(,"tds":)" +
                Quoted(kEvents[i][1]) + R"(,"cv":0,"cn":)" + Quoted(kEvents[i][3]) + R"(,"vt":2,"val":)" +
                Quoted(kEvents[i][4]) + "}";
    return json + "]}";
}

// The application's own variables: version 1, the count, name, flags, time, type, value.
std::string EzExtDbBody(std::int64_t t)
{
    // The order of the writes is the format. The byte before a value tells how to read it: 1 a
    // 32-bit integer, 2 a double, 3 a text. The count of 3 must be changed along with the entries.
    return DemoReplyBytes([&](qvwire::CBinArchive& ar) {
        ar.WriteByte(1);
        ar.WriteUInt32(3);
        ar.WriteString("run_mode");
        ar.WriteInt32(0);
        ar.WriteInt32(static_cast<std::int32_t>(t - 86400));
        ar.WriteByte(1);
        ar.WriteInt32(2);
        ar.WriteString("press_limit");
        ar.WriteInt32(0);
        ar.WriteInt32(static_cast<std::int32_t>(t - 7200));
        ar.WriteByte(2);
        ar.WriteDouble(0.65);
        ar.WriteString("last_start");
        ar.WriteInt32(0);
        ar.WriteInt32(static_cast<std::int32_t>(t - 1800));
        ar.WriteByte(3);
        ar.WriteString("一号泵");
    });
}

// Answers the edge-application kinds. Except for the list and the parameter update, the reply
// starts with the three texts of the request's head, returned as they came.
std::optional<std::string> EzAppAnswer(const std::string& sn, std::int32_t kind, const std::string& data,
                                       std::int64_t t)
{
    // These two kinds come before the head is read because their answers do not use it; a body
    // without those texts is therefore no obstacle.
    if (kind == qvwire::KMSG_EZAPP_LIST)
        return EzAppListReplyData({std::begin(kEzApps), std::end(kEzApps)});
    if (kind == kEzUpdateParams)
        return std::string();
    // A value request has the table name as a fourth text. Asking for four on other kinds would
    // fail wherever the body ends after the third, and the request would go unanswered.
    const auto head = LeadingTexts(data, kind == kEzTagValues ? 4 : 3);
    if (head.empty())
        return std::nullopt;
    const std::string& guid = head[0];
    const std::string& name = head[1];
    const std::string& aid = head[2];
    switch (kind) {
    case kEzTables: return EzAppReplyData(guid, name, aid, {EzTablesJson(sn, name)});
    case kEzTagValues: return EzAppReplyData(guid, name, aid, {head[3], EzValuesJson(sn, name, head[3], t)});
    case kEzEvents: return EzAppReplyData(guid, name, aid, {EzEventsJson(t)});
    case kEzGetConfig: return EzAppReplyData(guid, name, aid, {R"({"cycle_ms":1000,"enable":1})"});
    case kEzRestart: return EzAppReplyData(guid, name, aid, {"应用已重新加载"});
    // The variables are binary and are appended to the finished head as they are, not passed in as
    // one more text.
    case kEzExtDb: return EzAppReplyData(guid, name, aid) + EzExtDbBody(t);
    // Acknowledged with the bare head. The written values are not stored, so kEzGetConfig keeps
    // returning its fixed configuration.
    case kEzSetConfig:
    case kEzManualSet: return EzAppReplyData(guid, name, aid);
    default: return std::nullopt;
    }
}

} // namespace

// data stays empty unless a branch fills it, and the check after the switch turns that into
// nullopt. A new kind just needs a case that sets data.
std::optional<qvwire::TKMsg> DemoToolPageReply(const qvwire::TKMsg& request, std::int64_t t)
{
    const std::int32_t kind = request.Kind();
    qvwire::TKMsg reply;
    reply.m_strSN = request.m_strSN;
    reply.m_nKind = kind;
    reply.m_nParam = request.m_nParam;
    std::optional<std::string> data;
    switch (kind) {
    case kRxStatus: data = RxStatusAt(t); break;
    case kPSetList: data = TwoTextsData("", kIedList); break;
    case kPSetParams: {
        // Without a readable device name data stays unset, and the request counts as not answered.
        const auto ied = LeadingTexts(request.m_data, 1);
        if (!ied.empty())
            data = PSetParamsAt(ied[0], t);
        break;
    }
    case qvwire::KMSG_FETCH_DX_INFO: data = DxInfoAt(); break;
    case qvwire::KMSG_FETCH_DX_DIAG: data = DxDiagAt(t); break;
    case kChannelList:
        data = ChannelListReplyData({{"COM1", "一号泵站 Modbus"}, {"COM2", "电表 Modbus"}}, {{"UP1", "MQTT 上云"}});
        break;
    case kChannelMsg:
        // The answer names its channel as the request did.
        reply.m_nParam2 = request.m_nParam2;
        reply.m_strText = request.m_strText;
        data = ChannelPacketsReplyData(ChannelPacketsAt(request.m_nParam2, request.m_strText, t));
        break;
    case kShellNetwork: data = std::string(kNetworkJson); break;
    case kShellParams: data = ShellParamsAnswer(request.m_data); break;
    case kShellCommand: {
        // The command is the third field. The number and the text before it are read just to move
        // the archive forward, so the order of the three reads matters.
        qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, request.m_data.data(),
                               static_cast<int>(request.m_data.size()));
        std::int32_t zero = 0;
        std::string code, command;
        ar.ReadInt32(zero);
        ar.ReadString(code);
        ar.ReadString(command);
        data = OneTextData(ShellCommandAnswer(command, t));
        break;
    }
    case kShellScript:
        // The size is that of the whole request body, not of the script text alone. A nonzero
        // m_nParam2 selects the wording for a background run; no script is run in either case.
        data = OneTextData("脚本已接收 " + std::to_string(request.m_data.size()) + " 字节" +
                           (request.m_nParam2 ? ", 后台运行" : ", 执行完成"));
        break;
    // Also the way out for kinds this function does not know: EzAppAnswer returns nullopt for
    // them.
    default: data = EzAppAnswer(request.m_strSN, kind, request.m_data, t); break;
    }
    if (!data)
        return std::nullopt;
    reply.m_data = std::move(*data);
    return reply;
}

} // namespace qvpeers
