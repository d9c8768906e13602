/*
 * Looks up an object's attributes by exact name, either leaving the map alone or inserting what is
 * missing.
 */
#include "console/model/XObject.h"

namespace qvconsole {

CXObjectAttr* CXObject::FindAttr(const std::string& name) const
{
    const auto it = m_mapAttrs.find(name);
    return it == m_mapAttrs.end() ? nullptr : it->second.get();
}

CXObjectAttr& CXObject::GetOrAddAttr(const std::string& name)
{
    // operator[] adds a null pointer for a new name, so the null test below detects a fresh entry.
    auto& slot = m_mapAttrs[name];
    if (!slot) {
        slot = std::make_unique<CXObjectAttr>();
        slot->m_strName = name;
    }
    return *slot;
}

} // namespace qvconsole
