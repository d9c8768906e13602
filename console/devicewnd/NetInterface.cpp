/*
 * Builds the JSON requests of the console page and reads the replies to them. Each request is
 * written straight into a string buffer, which fixes the order of its members, and is then copied
 * out as a string. Replies are parsed into a tree and checked step by step before any field is
 * read, so the first check that fails decides the error. No state is kept between calls.
 */
#include "console/devicewnd/NetInterface.h"

#include "console/devicewnd/DiagJson.h"
#include "console/model/ConsoleHelpers.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace qvconsole {

namespace {

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

// Texts pass through as bytes (GBK); the writer escapes quotes, backslashes and controls.
void PutString(JsonWriter& w, const std::string& s)
{
    // The explicit length means the text is not cut at an embedded zero byte.
    w.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
}

void PutMember(JsonWriter& w, const char* key, const std::string& value)
{
    w.Key(key);
    PutString(w, value);
}

std::string Text(const rapidjson::StringBuffer& buffer)
{
    return std::string(buffer.GetString(), buffer.GetSize());
}

} // namespace

std::string ShellReadJson()
{
    rapidjson::StringBuffer buffer;
    JsonWriter w(buffer);
    w.StartObject();
    PutMember(w, "cmd", "read");
    w.EndObject();
    return Text(buffer);
}

std::string ShellWriteJson(int almState)
{
    rapidjson::StringBuffer buffer;
    JsonWriter w(buffer);
    w.StartObject();
    PutMember(w, "cmd", "write");
    w.Key("misc");
    w.StartObject();
    w.Key("rtv_with_almstate");
    // Any non-zero state is sent as 1.
    w.Int(almState ? 1 : 0);
    w.EndObject();
    w.EndObject();
    return Text(buffer);
}

std::string ShellChangeJson(const TNetInterface& nic)
{
    rapidjson::StringBuffer buffer;
    JsonWriter w(buffer);
    w.StartObject();
    PutMember(w, "cmd", "set");
    w.Key("interface");
    w.StartArray();
    w.StartObject();
    PutMember(w, "name", nic.name);
    PutMember(w, "device", nic.device);
    PutMember(w, "prot", nic.prot);
    PutMember(w, "ip", nic.ip);
    PutMember(w, "mask", nic.mask);
    PutMember(w, "gw", nic.gw);
    // Both entries are written even when empty, so the array has two elements and the second
    // server keeps its place.
    w.Key("dns");
    w.StartArray();
    PutString(w, nic.dns1);
    PutString(w, nic.dns2);
    w.EndArray();
    w.EndObject();
    w.EndArray();
    w.EndObject();
    return Text(buffer);
}

std::vector<TNetInterface> ParseNetworkReply(std::string_view data, NetReplyError* error)
{
    std::vector<TNetInterface> out;
    NetReplyError why = NetReplyError::None;
    const auto root = ParseJsonText(data);
    if (!root || !root->isObject())
        why = NetReplyError::NotJson;
    else if (!root->isMember("interface"))
        why = NetReplyError::NoInterface;
    else if (!(*root)["interface"].isArray())
        why = NetReplyError::InterfaceNotArray;
    // Written on success too, as None, so a caller's old value does not linger.
    if (error)
        *error = why;
    if (why != NetReplyError::None)
        return out;
    for (const Json::Value& e : (*root)["interface"]) {
        if (!e.isObject() || !e.isMember("name") || !e.isMember("ip"))
            continue;
        TNetInterface nic;
        nic.name = JsonGetString(e, "name");
        nic.device = JsonGetString(e, "device");
        nic.prot = JsonGetString(e, "prot");
        nic.ip = JsonGetString(e, "ip");
        nic.mask = JsonGetString(e, "mask");
        nic.gw = JsonGetString(e, "gw");
        // Reading a missing member of a const value gives a null value, which is not an array, so
        // both servers stay empty.
        const Json::Value& dns = e["dns"];
        if (dns.isArray()) {
            for (const Json::Value& d : dns) {
                if (!d.isString())
                    continue;
                // An empty string takes no slot, because the field still counts as free: ["", "a",
                // "b", "c"] gives dns1 "a" and dns2 "b", and "c" is dropped.
                if (nic.dns1.empty())
                    nic.dns1 = d.asString();
                else if (nic.dns2.empty())
                    nic.dns2 = d.asString();
            }
        }
        out.push_back(std::move(nic));
    }
    return out;
}

std::string ParamsReplyText(std::string_view data, int& almState, bool& hasAlmState)
{
    // Cleared first, so every early return below reports that no state was read.
    hasAlmState = false;
    const auto root = ParseJsonText(data);
    if (!root || !root->isObject())
        return "响应错误>>> 不是有效的JSon格式";
    if (!root->isMember("rsn"))
        return "响应错误>>> 缺少rsn字段";
    if (!(*root)["rsn"].isNumeric())
        return "响应错误>>> rsn字段类型错误";
    if (!root->isMember("misc"))
        return "响应错误>>> 缺少misc字段";
    const Json::Value& misc = (*root)["misc"];
    if (!misc.isObject())
        return "响应错误>>> misc字段类型错误";
    const Json::Value& state = misc["rtv_with_almstate"];
    // The type test keeps out reals such as 1.0, which isInt alone would accept; isInt then keeps
    // out integers too large for an int. A missing or unsuitable value still gives the normal
    // text, with hasAlmState false.
    if ((state.type() == Json::intValue || state.type() == Json::uintValue) && state.isInt()) {
        almState = state.asInt();
        hasAlmState = true;
    }
    return "响应正常";
}

} // namespace qvconsole
