#pragma once
// Field-forwarding run parameters and diagnostics of a gateway. Each record owns its items.
#include <cstdint>
#include <string>
#include <vector>

namespace qvwire {

class CBinArchive;

struct TDxInfoItem {
    std::string m_strKey;
    std::string m_strValue;
    std::string m_strDesc;
};

struct TDxInfoRecord {
    std::string m_strObject;
    std::string m_strContent;
    std::int32_t m_nEnable = 0;
    std::int32_t m_nPortType = 0;
    std::string m_strText1;
    std::string m_strText2;
    std::vector<TDxInfoItem> m_items;

    // Loads or stores: texts, numbers, then int32 item count and the items. Loading stops
    // at the first item that runs past the data (that item is kept, zero-filled).
    void Serialize(CBinArchive& ar);
    // Frees the texts and the items.
    void Clear();
};

struct TDxDiagItem {
    std::int32_t m_nNumber = 0;
    std::int32_t m_nTime = 0;
    std::int32_t m_nState = 0;
    std::string m_strText;
};

struct TDxDiagRecord {
    std::string m_strObject;
    std::int32_t m_nNumber = 0;   // ID or connection number
    std::string m_strText;
    std::int32_t m_nTime = 0;
    std::int32_t m_nState = 0;
    std::int32_t m_nError = 0;
    std::string m_strTips;
    std::string m_strText2;
    std::vector<TDxDiagItem> m_items;

    // As TDxInfoRecord::Serialize; `wide`: 8-byte times when loading (record and items).
    void Serialize(CBinArchive& ar, bool wide);
    void Clear();
};

} // namespace qvwire
