/*
 * Copies a gateway's values document onto the variables a table already has, matching them by
 * name. Nothing is created here, so m_vecTags has to be filled before ParseValues runs, and an
 * entry that matches no variable is dropped.
 */
#include "console/devicewnd/EzAppTable.h"

#include "common/text/TextCase.h"
#include "console/devicewnd/DiagJson.h"
#include "console/model/ConsoleHelpers.h"

namespace qvconsole {

TEzAppTag* TEzAppTable::FindTag(const std::string& name) const
{
    for (const auto& tag : m_vecTags)
        if (qvtext::CompareNoCase(tag->m_strName.c_str(), name.c_str()) == 0)
            return tag.get();
    return nullptr;
}

void TEzAppTable::ParseValues()
{
    const auto root = ParseJsonText(m_strValuesJson);
    if (!root || !root->isObject())
        return;
    const Json::Value& list = (*root)["tvlst"];
    if (!list.isArray())
        return;
    for (const Json::Value& e : list) {
        if (!e.isObject())
            continue;
        const std::string name = JsonGetString(e, "nm");
        TEzAppTag* tag = name.empty() ? nullptr : FindTag(name);
        if (!tag)
            continue;
        // A matched variable takes all eight fields from the entry; when a name occurs twice in
        // the list, the later entry wins.
        tag->m_strValue = JsonGetString(e, "v");
        tag->m_nVt = JsonGetInt(e, "vt");
        tag->m_nQ = JsonGetInt(e, "q");
        tag->m_nTs = JsonGetInt(e, "ts");
        tag->m_nTm = JsonGetInt(e, "tm");
        tag->m_nSs = JsonGetInt(e, "ss");
        tag->m_nSw = JsonGetInt(e, "sw");
        tag->m_nSl = JsonGetInt(e, "sl");
    }
}

} // namespace qvconsole
