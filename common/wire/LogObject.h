#pragma once
// One line of a gateway's own log, as the log replies carry it.
#include <cstdint>
#include <string>

namespace qvwire {

class CBinArchive;

class CLogSerializable {
public:
    virtual ~CLogSerializable() = default;
    // Loads or stores the record by the archive's mode; `wide`: 8-byte times when loading.
    virtual void Serialize(CBinArchive& ar, bool wide) = 0;
};

class CLogObject : public CLogSerializable {
public:
    CLogObject() = default;
    CLogObject(const CLogObject&) = default;
    CLogObject& operator=(const CLogObject&) = default;
    ~CLogObject() override = default;

    // Wire order: time, milliseconds, reserved, source, level, type, object, text.
    // Loading with `wide` takes 8 bytes of time and keeps the low 4; storing writes 4.
    void Serialize(CBinArchive& ar, bool wide) override;

    std::int32_t m_nType = 0;     // 0-7; others shown as 0
    std::int32_t m_nLevel = 0;    // 4, 8, 16 pick the row colours
    std::int32_t m_nSource = 0;   // 0-16; others shown as 0
    std::string m_strObject;
    std::string m_strText;
    std::int32_t m_nTime = 0;     // seconds since 1970
    std::int16_t m_nMillis = 0;
    std::int16_t m_nReserved = 0; // kept, never shown
};

} // namespace qvwire
