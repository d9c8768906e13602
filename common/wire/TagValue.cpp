/*
 * Holds a tag value as a kind number plus a variant, and moves it to and from an archive. Setters
 * drop the old content through Clear before storing the new; Assign copies through those setters
 * and then adds the plain fields. Serialize picks Store or Load, which share one layout: a fixed
 * header ending in the kind, then a body whose form the kind decides. The typed getters look at
 * what the variant holds, so a mismatch gives zero or null.
 */
#include "common/wire/TagValue.h"

#include <cstdio>

#include "common/wire/BinArchive.h"

namespace qvwire {

namespace {

template <class... Args>
std::string Printf(const char* format, Args... args)
{
    // The first pass only measures. For "%d" with 42, n is 2; the buffer gets 3 bytes because
    // snprintf also writes a terminating zero, and the resize then cuts that off.
    int n = std::snprintf(nullptr, 0, format, args...);
    if (n <= 0)
        return {};
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), format, args...);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

bool IsRecordKind(std::int16_t kind)
{
    return kind >= TTagValue::kDataBlock && kind <= TTagValue::kEventMsg;
}

// A record travels behind a presence byte, so a record kind without a record can be archived too.
// When loading, a zero byte leaves the pointer as it was, which is null for the callers in Load.
template <class R>
void SerializeRecord(CBinArchive& ar, std::unique_ptr<R>& record)
{
    if (ar.IsStoring()) {
        ar.WriteByte(record ? 1 : 0);
        if (record)
            record->Serialize(ar);
        return;
    }
    std::uint8_t present = 0;
    ar.ReadByte(present);
    if (present != 0) {
        record = std::make_unique<R>();
        record->Serialize(ar);
    }
}

} // namespace

void TTagValue::Clear()
{
    // Kind 0 goes with an empty variant, so there is nothing to free. Ids already set on such a
    // value survive the call, and Load depends on that.
    if (m_kind == kNone)
        return;
    m_value = std::monostate{};
    m_kind = kNone;
    user1 = user2 = 0;
    boxId = reserved = sensorId = 0;
}

// When the value had a kind, Clear also zeroes the ids and user ints, so a caller must set those
// after the value. The other setters behave the same way.
void TTagValue::SetInt32(std::int32_t v)
{
    Clear();
    m_kind = kInt32;
    m_value = v;
}

void TTagValue::SetDouble(double v)
{
    Clear();
    m_kind = kDouble;
    m_value = v;
}

void TTagValue::SetString(const char* text)
{
    if (text == nullptr) {
        Clear();
        return;
    }
    SetString(std::string_view(text));
}

void TTagValue::SetString(std::string_view text)
{
    TCountedStr copy(text); // before Clear: the text may be this value's own
    Clear();
    m_kind = kText;
    m_value = std::move(copy);
}

// Nothing checks that kind fits R: the getters search by the held type, while Store writes the
// kind number. Callers must pass a matching pair.
template <class R>
void TTagValue::SetRecord(std::int16_t kind, const R& record)
{
    auto copy = std::make_unique<R>(record); // before Clear: the record may be our own
    Clear();
    m_kind = kind;
    m_value = std::move(copy);
}

void TTagValue::SetDataBlock(const TTagDataBlock& record) { SetRecord(kDataBlock, record); }
void TTagValue::SetSoe(const TTagSoeValue& record) { SetRecord(kSoe, record); }
void TTagValue::SetValueWrite(const TQVValueWrite& record) { SetRecord(kValueWrite, record); }
void TTagValue::SetEventMsg(const TBoxEventMsg& record) { SetRecord(kEventMsg, record); }

void TTagValue::SetAppEvent(const TAppEvent& event)
{
    // Read before SetRecord, which frees the old record: the event may be that very record.
    const std::int32_t sec = event.timeSec;
    const std::int16_t ms = event.timeMs;
    SetRecord(kAppEvent, event);
    timeSec = sec;
    timeMs = ms;
}

// For the record kinds the variant stays empty rather than holding a null pointer; Record and
// Store treat both states as "no record".
void TTagValue::SetEmptyKind(std::int16_t kind)
{
    Clear();
    m_kind = kind;
    if (kind == kInt32)
        m_value = std::int32_t{0};
    else if (kind == kDouble)
        m_value = 0.0;
    else if (kind == kText)
        m_value = TCountedStr{};
}

void TTagValue::Assign(const TTagValue& other)
{
    // Without this check, Clear would destroy the source before it is copied.
    if (this == &other)
        return;
    Clear();
    switch (other.m_kind) {
    case kNone: break;
    case kInt32: SetInt32(other.Int32()); break;
    case kDouble: SetDouble(other.Double()); break;
    case kText:
        // A text-less kind-3 value stays kind 3 (it is what was received).
        if (other.Text() && other.Text()->HasText())
            SetString(other.Text()->Bytes());
        else
            SetEmptyKind(kText);
        break;
    case kDataBlock: other.DataBlock() ? SetDataBlock(*other.DataBlock()) : SetEmptyKind(kDataBlock); break;
    case kSoe: other.Soe() ? SetSoe(*other.Soe()) : SetEmptyKind(kSoe); break;
    case kValueWrite: other.ValueWrite() ? SetValueWrite(*other.ValueWrite()) : SetEmptyKind(kValueWrite); break;
    case kAppEvent: other.AppEvent() ? SetAppEvent(*other.AppEvent()) : SetEmptyKind(kAppEvent); break;
    case kEventMsg: other.EventMsg() ? SetEventMsg(*other.EventMsg()) : SetEmptyKind(kEventMsg); break;
    default: SetEmptyKind(other.m_kind); break;
    }
    // The plain fields come last because the setters clear ids and user ints, and SetAppEvent
    // overwrites the time with the event's own. Copied here, they end up equal to those of the
    // source.
    user1 = other.user1;
    user2 = other.user2;
    boxId = other.boxId;
    reserved = other.reserved;
    sensorId = other.sensorId;
    timeSec = other.timeSec;
    timeMs = other.timeMs;
    timeReserved = other.timeReserved;
    quality = other.quality;
}

std::int32_t TTagValue::Int32() const
{
    // There is no conversion between kinds: a value set as the double 2.5 gives 0 here, not 2.
    const auto* v = std::get_if<std::int32_t>(&m_value);
    return v ? *v : 0;
}

double TTagValue::Double() const
{
    const auto* v = std::get_if<double>(&m_value);
    return v ? *v : 0.0;
}

const TCountedStr* TTagValue::Text() const
{
    return std::get_if<TCountedStr>(&m_value);
}

// Null has two sources: the variant holds something else, as after SetEmptyKind, or it holds a
// null pointer, as after loading a record kind whose presence byte was zero.
template <class R>
const R* TTagValue::Record() const
{
    const auto* p = std::get_if<std::unique_ptr<R>>(&m_value);
    return p ? p->get() : nullptr;
}

const TTagDataBlock* TTagValue::DataBlock() const { return Record<TTagDataBlock>(); }
const TTagSoeValue* TTagValue::Soe() const { return Record<TTagSoeValue>(); }
const TQVValueWrite* TTagValue::ValueWrite() const { return Record<TQVValueWrite>(); }
const TAppEvent* TTagValue::AppEvent() const { return Record<TAppEvent>(); }
const TBoxEventMsg* TTagValue::EventMsg() const { return Record<TBoxEventMsg>(); }

std::string TTagValue::Format() const
{
    switch (m_kind) {
    case kInt32: return Printf("%d", Int32());
    case kDouble: return Printf("%.06f", Double());
    case kText: return Text() ? Text()->c_str() : "";
    // Without a record this falls through to the last line and gives "null.5".
    case kSoe:
        if (const auto* soe = Soe())
            return Printf("%d [SOE]", soe->value);
        break;
    default: break;
    }
    return Printf("null.%d", static_cast<int>(m_kind));
}

std::string TTagValue::ToString() const
{
    switch (m_kind) {
    case kInt32: return Printf("%d", Int32());
    case kDouble: return Printf("%.06f", Double());
    case kText: return Text() ? Text()->c_str() : "";
    default: return {};
    }
}

void TTagValue::Serialize(CBinArchive& ar)
{
    if (ar.IsStoring())
        Store(ar);
    else
        Load(ar);
}

void TTagValue::Store(CBinArchive& ar)
{
    // One version byte, four int32 and four int16 make the 25 bytes of kHeaderBytes. Load must
    // read them in the same order.
    ar.WriteByte(0); // version
    ar.WriteInt32(boxId);
    ar.WriteInt32(reserved);
    ar.WriteInt32(sensorId);
    ar.WriteInt32(timeSec);
    ar.WriteInt16(timeMs);
    ar.WriteInt16(timeReserved);
    ar.WriteInt16(quality);
    ar.WriteInt16(m_kind);
    switch (m_kind) {
    case kInt32: ar.WriteInt32(Int32()); break;
    case kDouble: ar.WriteDouble(Double()); break;
    // A text of length 0 is just its count, so an empty text and a missing one look the same in
    // the archive.
    case kText: {
        const TCountedStr* text = Text();
        const std::int32_t length = text ? text->Length() : 0;
        ar.WriteInt32(length);
        if (length != 0)
            ar.WriteRaw(text->Bytes().data(), length);
        break;
    }
    default:
        // The visitor is built for every alternative of the variant, and the requires test picks
        // those that point to a record. Kinds outside 0 to 8 end after the header, with no
        // presence byte.
        if (IsRecordKind(m_kind))
            std::visit([&ar](auto& v) {
                if constexpr (requires { v->Serialize(ar); })
                    SerializeRecord(ar, v);
                else
                    ar.WriteByte(0); // a record kind without a record
            }, m_value);
        break;
    }
}

void TTagValue::Load(CBinArchive& ar)
{
    // Must come before the ids are read. SetEmptyKind calls Clear again further down, and only
    // because the kind is already 0 does that call return early and keep the ids just loaded.
    if (m_kind != kNone)
        Clear();
    std::uint8_t version = 0;
    ar.ReadByte(version);
    ar.ReadInt32(boxId);
    ar.ReadInt32(reserved);
    ar.ReadInt32(sensorId);
    ar.ReadInt32(timeSec);
    ar.ReadInt16(timeMs);
    ar.ReadInt16(timeReserved);
    ar.ReadInt16(quality);
    std::int16_t kind = kNone;
    ar.ReadInt16(kind);
    SetEmptyKind(kind); // also clears what an earlier failed load might have left
    switch (kind) {
    case kInt32: { std::int32_t v = 0; ar.ReadInt32(v); m_value = v; break; }
    case kDouble: { double v = 0; ar.ReadDouble(v); m_value = v; break; }
    case kText: {
        std::int32_t length = 0;
        ar.ReadInt32(length);
        if (length == 0)
            break;
        // Checked before allocating: a false length costs nothing.
        if (length < 0 || length > ar.Remaining()) {
            // The value stays kind 3 without text. A length of 500 with 20 bytes remaining sets
            // the flag and reads none of the text.
            ar.MarkReadFailure();
            break;
        }
        TCountedStr text;
        ar.ReadRaw(text.Allocate(length), length);
        m_value = std::move(text);
        break;
    }
    case kDataBlock: { std::unique_ptr<TTagDataBlock> r; SerializeRecord(ar, r); m_value = std::move(r); break; }
    case kSoe: { std::unique_ptr<TTagSoeValue> r; SerializeRecord(ar, r); m_value = std::move(r); break; }
    case kValueWrite: { std::unique_ptr<TQVValueWrite> r; SerializeRecord(ar, r); m_value = std::move(r); break; }
    case kAppEvent: { std::unique_ptr<TAppEvent> r; SerializeRecord(ar, r); m_value = std::move(r); break; }
    case kEventMsg: { std::unique_ptr<TBoxEventMsg> r; SerializeRecord(ar, r); m_value = std::move(r); break; }
    default: break; // an unknown kind carries no value we can read
    }
}

} // namespace qvwire
