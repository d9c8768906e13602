#pragma once
// Base of the tag database's objects (root, groups, tags): parent, kind, number, name and
// description, and the dotted path the tag windows look tags up by.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qvconsole {

class CUDbTag;

// Object kinds. A loaded tag holds its tag type (1-11) instead.
inline constexpr std::int32_t UDB_KIND_ROOT = 1002;
inline constexpr std::int32_t UDB_KIND_CHANNEL = 1003;
inline constexpr std::int32_t UDB_KIND_DEVICE = 1004;
inline constexpr std::int32_t UDB_KIND_GROUP = 1005;
inline constexpr std::int32_t UDB_KIND_TAG = 1008;

class CUDbObject {
public:
    CUDbObject(CUDbObject* parent, std::int32_t kind, std::int32_t number);
    virtual ~CUDbObject();
    CUDbObject(const CUDbObject&) = delete;
    CUDbObject& operator=(const CUDbObject&) = delete;

    // The name; with full set, the dotted path from "db" (the root, or any parentless object).
    std::string GetPath(bool full) const;

    CUDbObject* m_pParent = nullptr;
    std::int32_t m_nKind = 0;
    std::int32_t m_nNumber = 0;
    std::string m_strName;
    std::string m_strDesc;
    // Owned; the loader does not fill it (a group keeps its tags in m_arrGroupTags).
    std::vector<std::unique_ptr<CUDbTag>> m_arrTags;
};

} // namespace qvconsole
