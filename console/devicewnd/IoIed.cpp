/*
 * Turns two JSON texts into plain records: ParseList makes the devices with just name and desc
 * set, and ParseParams fills one device's params from the paramJson stored in it beforehand.
 */
#include "console/devicewnd/IoIed.h"

#include "console/devicewnd/DiagJson.h"
#include "console/model/ConsoleHelpers.h"

namespace qvconsole {

void TIoIed::ParseParams()
{
    // Cleared before the text is looked at, so that an unusable reply does not leave the previous
    // reply's parameters behind.
    params.clear();
    const auto root = ParseJsonText(paramJson);
    if (!root || !root->isObject())
        return;
    const Json::Value& list = (*root)["pslist"];
    if (!list.isArray())
        return;
    for (const Json::Value& e : list) {
        if (!e.isObject())
            continue;
        // The order must follow the members of TIoIedParam: the first three are all strings, so a
        // swap would still compile.
        params.push_back({JsonGetString(e, "tag"), JsonGetString(e, "dsc"), JsonGetString(e, "val"),
                          JsonGetInt(e, "vq"), JsonGetInt(e, "ts")});
    }
}

std::vector<TIoIed> TIoIed::ParseList(const std::string& json)
{
    std::vector<TIoIed> ieds;
    if (json.empty())
        return ieds;
    const auto root = ParseJsonText(json);
    if (!root || !root->isObject())
        return ieds;
    const Json::Value& list = (*root)["iedlist"];
    if (!list.isArray())
        return ieds;
    for (const Json::Value& e : list) {
        if (!e.isObject())
            continue;
        TIoIed ied;
        ied.name = JsonGetString(e, "name");
        ied.desc = JsonGetString(e, "desc");
        ieds.push_back(std::move(ied));
    }
    return ieds;
}

} // namespace qvconsole
