#include "console/model/UDbObject.h"

#include "console/model/UDbTag.h"

namespace qvconsole {

CUDbObject::CUDbObject(CUDbObject* parent, std::int32_t kind, std::int32_t number)
    : m_pParent(parent), m_nKind(kind), m_nNumber(number)
{
}

CUDbObject::~CUDbObject() = default;

std::string CUDbObject::GetPath(bool full) const
{
    if (!full)
        return m_strName;
    if (m_nKind == UDB_KIND_ROOT || m_pParent == nullptr)
        return "db";
    // The loader bounds the nesting, so this recursion stays shallow.
    return m_pParent->GetPath(true) + "." + m_strName;
}

} // namespace qvconsole
