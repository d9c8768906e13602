#pragma once
// A measuring point of a gateway, created only by the gateway's description loader.
#include <cstdint>
#include <deque>
#include <string>

#include "console/model/XObject.h"
#include "common/wire/TagValue.h"

namespace qvconsole {

class CXSensor : public CXObject {
public:
    // Bit 31 of m_dwIndex: the latest description no longer listed the point.
    static constexpr std::uint32_t kStaleBit = 0x80000000u;
    static constexpr std::uint32_t kPositionMask = 0x7FFFFFFFu;
    // Points of this type keep their index and attributes when a description omits them.
    static constexpr std::int32_t kDomNeverStale = 21;
    // The value-write responses a point keeps.
    static constexpr std::size_t kMaxValueRecords = 32;

    explicit CXSensor(CXObject* parentBox) : CXObject(parentBox, kKindSensor) {}

    std::uint32_t Position() const { return m_dwIndex & kPositionMask; }
    // Fills the lower-case copies of name and description when they are still empty.
    void FillLowerCopies();
    // Appends a value-write response, dropping the oldest beyond kMaxValueRecords.
    void AddValueRecord(qvwire::TTagValue value);

    std::string m_strPath;       // "<SN>\<name>" (program text, not a file path)
    std::string m_strNameLower;
    std::string m_strDescLower;
    std::uint32_t m_dwIndex = 0;
    std::int32_t m_nHandle = -1;
    std::int32_t m_nDom = 0;
    std::int32_t m_nUom = 0;
    std::int32_t m_nAcc = 0;
    std::int32_t m_nExtra = 0;
    qvwire::TTagValue m_value;
    std::deque<qvwire::TTagValue> m_lstValues;
};

} // namespace qvconsole
