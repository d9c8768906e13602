#pragma once
// One exception capture of a gateway. The time is kept beside the body: the body's
// archive form (Serialize) does not carry it.
#include <cstdint>
#include <string>
#include <vector>

namespace qvwire {

class CBinArchive;

class CCorvletECatch {
public:
    CCorvletECatch() = default;
    // Copies are deep (the data block is copied).
    CCorvletECatch(const CCorvletECatch&) = default;
    CCorvletECatch& operator=(const CCorvletECatch&) = default;
    CCorvletECatch(CCorvletECatch&&) noexcept = default;
    CCorvletECatch& operator=(CCorvletECatch&&) noexcept = default;
    virtual ~CCorvletECatch() = default;

    // Body, both directions: int32 type, string info, string extra, int32 data length,
    // the data bytes (none when the length is 0 or less).
    void Serialize(CBinArchive& ar);

    std::int32_t DataLength() const { return static_cast<std::int32_t>(m_data.size()); }

    std::int32_t m_nTime = 0;   // receive time; 0 when the reply carries no times
    std::int32_t m_nType = 0;
    std::string m_strInfo;
    std::string m_strExtra;
    std::vector<std::uint8_t> m_data;
};

} // namespace qvwire
