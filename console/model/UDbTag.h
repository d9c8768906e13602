#pragma once
// One tag of a gateway's tag database: its library record (type, number, access, value type)
// and its current value from the value replies.
#include <cstdint>
#include <string>

#include "console/model/UDbObject.h"

namespace qvwire {
class CBinArchive;
}

namespace qvconsole {

class CUDbGroup;

class CUDbTag : public CUDbObject {
public:
    enum ValueType : std::int32_t { kVtNone = 0, kVtInt = 1, kVtReal = 2, kVtText = 3 };
    // Smallest tag record on the wire: type, two string counts, number, mode.
    static constexpr int kMinRecordBytes = 5 * 4;

    explicit CUDbTag(CUDbGroup* parent);

    // Reads a tag record (the console only reads libraries; storing does nothing).
    void Serialize(qvwire::CBinArchive& ar);
    // Reads a value record into the tag and counts it. The tag changes only when the record
    // was read whole; returns false otherwise.
    bool ReadValue(qvwire::CBinArchive& ar, bool wideTime);
    // The value as text by the library's value type: "NULL", "%d", "%.04f" or the text.
    std::string FormatValue() const;

    std::int32_t IntValue() const;
    double RealValue() const;

    std::string m_strAccess;          // "R", "W", "RW" or empty
    std::int32_t m_nAccess = 0;       // 1 read, 2 write, 3 both
    std::int32_t m_nSeq = -1;         // index among the group's tags of types 1-9
    std::int32_t m_tmValue = 0;
    std::int16_t m_wQuality = 0;
    std::int32_t m_nFlags = 0;
    std::int32_t m_nValueType = kVtReal;
    std::uint64_t m_qwValue = 0;      // the integer (low 4 bytes) or the real, as 8 raw bytes
    std::string m_strValue;
    std::uint32_t m_dwTagState = 0;
    std::int32_t m_nUpdates = 0;
};

} // namespace qvconsole
