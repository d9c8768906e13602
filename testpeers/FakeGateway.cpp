// Reply bodies built from the fake's gateways, and the built-in demo gateways.
#include "testpeers/FakeGateway.h"

#include "common/wire/BinArchive.h"

#include <json/json.h>
#include <zlib.h>


namespace qvpeers {

namespace {

// Copies the payload into a vector of its own, so the reply outlives the archive, which is local
// to each builder.
std::vector<std::uint8_t> GatewayBytes(const qvwire::CBinArchive& ar)
{
    const auto p = ar.Payload();
    return std::vector<std::uint8_t>(p.begin(), p.end());
}

// Counts the texts that a device list entry can carry, for sizing the archive before anything is
// written. descJson is left out because no list body writes it. The 64 is spare room towards
// length prefixes and fixed words, so a new text in an entry has to be added here too.
std::size_t TextBytes(const FakeGateway& g)
{
    return g.sn.size() + g.name.size() + g.desc.size() + g.bcode.size() + g.mount.size() +
           g.coor.size() + g.info1.size() + g.info2.size() + g.cfgJson.size() + 64;
}

// Compact JSON, GBK bytes passed through.
std::string WriteJson(const Json::Value& v)
{
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    b["emitUTF8"] = true;
    return Json::writeString(b, v);
}

struct DemoPoint {
    const char* name;
    const char* desc;
};

// Fills the gateway's fields first and then derives both JSON texts from them, so the description
// repeats the SN, version and names that the device list offers. A field set after the JSON is
// built would be missing from descJson.
FakeGateway MakeDemo(const char* sn, std::int32_t uid, const char* name, const char* desc,
                     bool online, std::uint32_t address, std::initializer_list<DemoPoint> points)
{
    FakeGateway g;
    g.sn = sn;
    g.uid = uid;
    g.pver = 1;
    g.name = name;
    g.desc = desc;
    g.bcode = std::string("B-") + sn;
    g.mount = "一号车间";
    g.coor = "120.15,30.28";
    g.state = online ? 1u : 0u;
    g.address = address;

    Json::Value cfg(Json::objectValue);
    cfg["rx"]["flg"] = 0;
    cfg["redesc"] = "";
    g.cfgJson = WriteJson(cfg);

    Json::Value dev(Json::objectValue);
    dev["sn"] = g.sn;
    dev["ver"] = g.pver;
    dev["name"] = g.name;
    dev["desc"] = g.desc;
    dev["binding"] = g.bcode;
    dev["pos"] = g.mount;
    dev["coor"] = g.coor;
    Json::Value sensors(Json::arrayValue);
    // Handles count from 1 within each gateway, in the order of the points: PT101, FT101 and TT101
    // of the first demo gateway get 1, 2 and 3.
    int handle = 1;
    for (const auto& p : points) {
        Json::Value s(Json::objectValue);
        s["name"] = p.name;
        s["handle"] = handle++;
        s["desc"] = p.desc;
        s["enb"] = 1;
        s["dom"] = 0;
        s["uom"] = 0;
        s["acc"] = 0;
        sensors.append(s);
    }
    dev["sensors"] = sensors;
    Json::Value root(Json::objectValue);
    // The missing "devices" key starts as null and append() turns it into an array, giving
    // {"devices":[{...}]}.
    root["devices"].append(dev);
    g.descJson = WriteJson(root);
    return g;
}

} // namespace

std::vector<std::uint8_t> BuildBoxListBody(std::int32_t version,
                                           const std::vector<FakeGateway>& gateways)
{
    std::size_t room = 64;
    // With the 64 from TextBytes each entry has 192 spare bytes. Three int32 take 12 and the state
    // text at most 23 ("0;" and two ten-digit numbers with a semicolon), which leaves 157 for ten
    // length prefixes.
    for (const auto& g : gateways)
        room += TextBytes(g) + 128;
    qvwire::CBinArchive ar(static_cast<int>(room));
    ar.WriteInt32(version);
    ar.WriteInt32(static_cast<std::int32_t>(gateways.size()));
    for (const auto& g : gateways) {
        ar.WriteString(g.sn);
        ar.WriteInt32(g.uid);
        ar.WriteInt32(g.pver);
        ar.WriteInt32(0);
        ar.WriteString(g.name);
        ar.WriteString(g.desc);
        ar.WriteString(g.bcode);
        ar.WriteString(g.mount);
        ar.WriteString(g.coor);
        ar.WriteString(g.info1);
        ar.WriteString(g.info2);
        // State and address travel as unsigned decimal text here, while the status reply sends
        // them as binary words; the offline demo gateway gives "0;0;0".
        ar.WriteString("0;" + std::to_string(g.state) + ";" + std::to_string(g.address));
        ar.WriteString(g.cfgJson);
    }
    return GatewayBytes(ar);
}

std::vector<std::uint8_t> BuildBoxListV2Body(const std::vector<FakeGateway>& gateways)
{
    std::size_t room = 64;
    for (const auto& g : gateways)
        room += TextBytes(g) + 64;
    qvwire::CBinArchive ar(static_cast<int>(room));
    ar.WriteInt32(0);
    ar.WriteInt32(static_cast<std::int32_t>(gateways.size()));
    for (const auto& g : gateways) {
        ar.WriteString(g.sn);
        ar.WriteString(g.name);
        ar.WriteString(g.desc);
        ar.WriteInt32(0);
        ar.WriteUInt32(g.state);
        ar.WriteString(std::string());
        ar.WriteString(std::string());
    }
    return GatewayBytes(ar);
}

std::vector<std::uint8_t> BuildBoxStatusBody(const std::vector<FakeGateway>& gateways)
{
    // Each entry is six 32-bit words, hence 24 bytes; the 64 covers the two leading words. Three
    // gateways reserve 136 bytes and use 80. A further field per entry needs a larger factor.
    qvwire::CBinArchive ar(static_cast<int>(64 + gateways.size() * 24));
    ar.WriteInt32(0);
    ar.WriteInt32(static_cast<std::int32_t>(gateways.size()));
    for (const auto& g : gateways) {
        ar.WriteInt32(g.uid);
        ar.WriteInt32(0);
        ar.WriteUInt32(g.state);
        ar.WriteInt32(0);
        ar.WriteInt32(0);
        ar.WriteUInt32(g.address);
    }
    return GatewayBytes(ar);
}

std::vector<std::uint8_t> BuildBoxDescBody(const std::string& sn, const FakeGateway* gateway)
{
    // A null gateway and one without a description are answered alike: result 1, and the body ends
    // there. The flag also guards each later use of the pointer.
    const bool known = gateway && !gateway->descJson.empty();
    qvwire::CBinArchive ar(static_cast<int>(64 + sn.size() + (known ? gateway->descJson.size() : 0)));
    ar.WriteString(sn);
    ar.WriteInt32(known ? 0 : 1);
    if (known) {
        ar.WriteInt32(gateway->pver);
        ar.WriteString(gateway->descJson);
    }
    return GatewayBytes(ar);
}

std::vector<std::uint8_t> BuildRegisterBoxBody(std::int32_t flag, const std::string& sn, bool known)
{
    qvwire::CBinArchive ar(static_cast<int>(64 + sn.size()));
    ar.WriteInt32(flag);
    ar.WriteString(sn);
    // Here 1 means known, the reverse of the description reply, where 0 does.
    ar.WriteInt32(known ? 1 : 0);
    ar.WriteString(known ? "OK" : "unknown");
    return GatewayBytes(ar);
}

std::vector<std::uint8_t> PackPlatformBody(const std::vector<std::uint8_t>& body)
{
    // compressBound() gives the worst-case size, so the buffer is large enough before the real
    // size is known. compress() then overwrites packedLen with the actual length, which the resize
    // below uses to cut the unused end.
    uLongf packedLen = compressBound(static_cast<uLong>(body.size()));
    std::vector<std::uint8_t> out(4 + packedLen);
    const auto n = static_cast<std::uint32_t>(body.size());
    // Low byte first: a body of 300 bytes (0x12C) starts with 2C 01 00 00.
    for (int i = 0; i < 4; ++i)
        out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n >> (8 * i));
    if (compress(out.data() + 4, &packedLen, body.data(), static_cast<uLong>(body.size())) != Z_OK)
        return {};
    out.resize(4 + packedLen);
    return out;
}

std::vector<FakeGateway> DemoGateways()
{
    // 127.0.0.1 style addresses as the status int32 (first octet in the low byte).
    return {
        MakeDemo("QV10010001", 1001, "一号泵站网关", "泵站进水与出水监测", true, 0x0A01A8C0u,
                 {{"PT101", "进水压力"}, {"FT101", "进水流量"}, {"TT101", "水温"}}),
        MakeDemo("QV10010002", 1002, "二号配电房网关", "配电柜电量采集", true, 0x0B01A8C0u,
                 {{"UA", "A相电压"}, {"IA", "A相电流"}, {"PW", "有功功率"}}),
        MakeDemo("QV10010003", 1003, "三号仓库网关", "温湿度监控(离线)", false, 0,
                 {{"TEMP", "仓库温度"}, {"HUMI", "仓库湿度"}}),
    };
}

} // namespace qvpeers
