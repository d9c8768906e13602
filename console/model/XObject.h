#pragma once
// The base of the console's device model: the box list, its gateways and their points are
// all named objects with a parent, a kind and a map of named attributes.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "common/wire/TagValue.h"

namespace qvconsole {

// One named attribute of a gateway or a point, as the gateway's description gives it.
class CXObjectAttr {
public:
    enum ValueType : std::int32_t { kVtNone = 0, kVtInt = 1, kVtReal = 2, kVtText = 3 };

    CXObjectAttr() = default;
    virtual ~CXObjectAttr() { m_value.Clear(); }
    CXObjectAttr(const CXObjectAttr&) = delete;
    CXObjectAttr& operator=(const CXObjectAttr&) = delete;

    std::string m_strName;
    std::string m_strDesc;
    // 1 when the latest description no longer listed the attribute.
    std::int32_t m_bStale = 0;
    std::int32_t m_nValueType = kVtNone;
    qvwire::TTagValue m_value;
};

class CXObject {
public:
    enum Kind : std::int32_t { kKindBoxList = 0, kKindBox = 2, kKindSensor = 3 };
    // Attribute names are compared exactly: "Temp" and "temp" are two attributes.
    using AttrMap = std::map<std::string, std::unique_ptr<CXObjectAttr>>;

    CXObject(CXObject* parent, std::int32_t kind) : m_pParent(parent), m_nKind(kind) {}
    virtual ~CXObject() { ClearAttrs(); }
    CXObject(const CXObject&) = delete;
    CXObject& operator=(const CXObject&) = delete;

    void ClearAttrs() { m_mapAttrs.clear(); }
    // The attribute of that name, or null.
    CXObjectAttr* FindAttr(const std::string& name) const;
    // The attribute of that name, created (empty) when missing.
    CXObjectAttr& GetOrAddAttr(const std::string& name);

    CXObject* m_pParent = nullptr;
    std::int32_t m_nKind = kKindBoxList;
    std::string m_strName;
    std::string m_strDesc;
    std::int32_t m_nEnable = 0;
    AttrMap m_mapAttrs;
};

} // namespace qvconsole
