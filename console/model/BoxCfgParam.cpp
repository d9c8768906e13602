/*
 * Turns a gateway's settings record into compact JSON text and reads such text back into a record,
 * where an absent member leaves its field as it was.
 */
#include "console/model/BoxCfgParam.h"
#include "common/wire/JsonText.h"

#include <memory>

#include <json/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "console/model/ConsoleHelpers.h"

namespace qvconsole {

void TBoxCfgParam::ToJson(std::uint32_t flags, const TBoxCfgParam& record, std::string& out)
{
    // RapidJSON keeps the member order and passes the alias's GBK bytes through.
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    writer.Key("rx");
    writer.StartObject();
    writer.Key("flg");
    writer.Uint(flags);
    writer.EndObject();
    writer.Key("redesc");
    // The length is passed along, so the alias is written whole even with a zero byte in it.
    writer.String(record.m_strAlias.data(), static_cast<rapidjson::SizeType>(record.m_strAlias.size()));
    writer.EndObject();
    out.assign(buffer.GetString(), buffer.GetSize());
}

void TBoxCfgParam::FromJson(bool& changed, std::string_view text, TBoxCfgParam& record)
{
    const auto parsed = qvwire::ParseJsonText(text);
    if (!parsed || !parsed->isObject())
        return;
    const Json::Value& root = *parsed;
    if (root.isMember("redesc")) {
        std::string alias = JsonValueToString(root["redesc"]);
        if (alias != record.m_strAlias) {
            // changed is only ever set here, not cleared, so the caller must start it at false.
            record.m_strAlias = std::move(alias);
            changed = true;
        }
    }
    // root is const, so an absent rx yields a null value instead of being inserted, and the flags
    // stay.
    const Json::Value& rx = root["rx"];
    if (rx.isObject() && rx.isMember("flg"))
        record.m_dwRxFlags = static_cast<std::uint32_t>(JsonValueToInt(rx["flg"]));
}

} // namespace qvconsole
