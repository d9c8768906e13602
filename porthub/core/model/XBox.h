#pragma once
// CXBox: one gateway of the port-mapping program's gateway list.
#include <cstdint>
#include <string>

namespace qvporthub {

class CXDb;

class CXBox {
public:
    explicit CXBox(CXDb* owner) : m_pOwner(owner) {}
    virtual ~CXBox() = default;

    CXDb* m_pOwner = nullptr;
    std::int32_t m_bAbsent = 0;       // 1 while missing from the latest gateway-list reply
    std::int32_t m_nV2Value = 0;      // fourth item of a second-generation entry, kept
    std::string m_strSn;              // the key, compared without regard to case
    std::int32_t m_nUid = 0;          // platform device id (first generation)
    std::int32_t m_nPver = 0;         // description version (first generation)
    std::string m_strName;
    std::string m_strDesc;
    std::string m_strBcode;
    std::string m_strMount;           // shown as "安装位置"
    std::string m_strCoor;
    std::string m_strText1;
    std::string m_strText2;
    std::string m_strStateList;
    std::int32_t m_nState = 0;        // shown as "状态"
};

} // namespace qvporthub
