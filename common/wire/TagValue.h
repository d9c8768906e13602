#pragma once
// TTagValue: one value of one point (tag) of a gateway, as pushed by the platform and held
// by the point objects. It owns its text or value record; copies are deep.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "common/wire/AppEvent.h"
#include "common/wire/BoxEventMsg.h"
#include "common/wire/CountedStr.h"
#include "common/wire/QVValueWrite.h"
#include "common/wire/TagDataBlock.h"
#include "common/wire/TagSoeValue.h"

namespace qvwire {

class CBinArchive;

class TTagValue {
public:
    enum Kind : std::int16_t {
        kNone = 0, kInt32 = 1, kDouble = 2, kText = 3, kDataBlock = 4,
        kSoe = 5, kValueWrite = 6, kAppEvent = 7, kEventMsg = 8,
    };
    // Archive bytes before the value: version byte, three ids, time, quality, kind.
    static constexpr int kHeaderBytes = 25;

    // Kept in memory and copied, never archived.
    std::int32_t user1 = 0;
    std::int32_t user2 = 0;
    std::int32_t boxId = 0;
    std::int32_t reserved = 0;       // archived as held, not interpreted
    std::int32_t sensorId = 0;
    std::int32_t timeSec = 0;        // seconds since 1970-01-01 UTC
    std::int16_t timeMs = 0;
    std::int16_t timeReserved = 0;   // the high half of the archived milliseconds word
    std::int16_t quality = 0;

    TTagValue() = default;
    TTagValue(const TTagValue& other) { Assign(other); }
    TTagValue& operator=(const TTagValue& other) { Assign(other); return *this; }
    TTagValue(TTagValue&&) noexcept = default;
    TTagValue& operator=(TTagValue&&) noexcept = default;
    ~TTagValue() = default;

    // Every field zero, kind 0.
    void Init() { *this = TTagValue{}; }
    // Kind 0: nothing changes. Otherwise frees what the value owns and zeroes kind, value,
    // ids and the in-memory ints; time and quality stay.
    void Clear();
    void Reset() { Clear(); }

    std::int16_t GetKind() const { return m_kind; }
    void SetInt32(std::int32_t v);
    void SetDouble(double v);
    // A null text leaves kind 0; otherwise kind 3 with a copy of the text.
    void SetString(const char* text);
    void SetString(std::string_view text);
    // Deep copies into a new record (safe when given this value's own record).
    void SetDataBlock(const TTagDataBlock& record);
    void SetSoe(const TTagSoeValue& record);
    void SetValueWrite(const TQVValueWrite& record);
    void SetEventMsg(const TBoxEventMsg& record);
    // Also takes the event's time (seconds and milliseconds) as the value's time.
    void SetAppEvent(const TAppEvent& event);
    // Clears, then sets a kind with no value: kinds 1 and 2 hold 0, kind 3 no text,
    // kinds 4 to 8 no record, other kinds only the number (as received).
    void SetEmptyKind(std::int16_t kind);
    // Clear, then a deep copy of every field of `other`.
    void Assign(const TTagValue& other);

    std::int32_t Int32() const;
    double Double() const;
    const TCountedStr* Text() const;           // kind 3 only; may hold no array
    const TTagDataBlock* DataBlock() const;    // null when another kind or no record
    const TTagSoeValue* Soe() const;
    const TQVValueWrite* ValueWrite() const;
    const TAppEvent* AppEvent() const;
    const TBoxEventMsg* EventMsg() const;

    // Console text form: "%d", "%.06f", the text, "%d [SOE]", else "null.%d" with the kind.
    std::string Format() const;
    // Port-mapper text forms: "%d", "%.06f", the text, else an empty text.
    std::string ToString() const;
    std::string ToStdString() const { return ToString(); }

    // One codec for both directions, chosen by the archive's mode. Loading stops nothing on
    // bad input: the archive's read-failure flag records it and the value stays consistent.
    void Serialize(CBinArchive& ar);

private:
    using Value = std::variant<std::monostate, std::int32_t, double, TCountedStr,
                               std::unique_ptr<TTagDataBlock>, std::unique_ptr<TTagSoeValue>,
                               std::unique_ptr<TQVValueWrite>, std::unique_ptr<TAppEvent>,
                               std::unique_ptr<TBoxEventMsg>>;

    template <class R> const R* Record() const;
    template <class R> void SetRecord(std::int16_t kind, const R& record);
    void Store(CBinArchive& ar);
    void Load(CBinArchive& ar);

    std::int16_t m_kind = kNone;
    Value m_value;
};

} // namespace qvwire
