/*
 * Turns a TAppEvent into bytes and back, through an archive or a standard stream. TransferFields
 * walks the fields in wire order and calls Serialize on whatever it is given: CBinArchive picks
 * the direction by its mode, while StreamWriter and StreamReader each handle one. A shortage does
 * not stop the walk; it is remembered in the archive's flags or the reader's m_ok and looked at
 * afterwards.
 */
#include "common/wire/AppEvent.h"

#include <algorithm>
#include <bit>
#include <istream>
#include <ostream>
#include <string>

#include "common/wire/BinArchive.h"

namespace qvwire {

namespace {

// One field list for the archive and for the streams.
template <class Io, class Event>
void TransferFields(Io& io, Event& e)
{
    std::int32_t version = 0; // written as 0, skipped unread when loading
    io.Serialize(version);
    io.Serialize(e.uid);
    io.Serialize(e.transCode);
    io.Serialize(e.source);
    io.Serialize(e.sourceModule);
    io.Serialize(e.sourceReason);
    io.Serialize(e.fcode1);
    io.Serialize(e.fcode2);
    io.Serialize(e.tagTypeId);
    io.Serialize(e.tagName);
    io.Serialize(e.tagDesc);
    io.Serialize(e.function);
    io.Serialize(e.functionData);
    io.Serialize(e.timeSec);
    io.Serialize(e.timeMs);
    io.Serialize(e.timeReserved);
    io.Serialize(e.delayParam);
    io.Serialize(e.level);
    io.Serialize(e.stateCode);
    io.Serialize(e.content);
    io.Serialize(e.valueVt);
    io.Serialize(e.valueBits);
    // Four int32 values, 16 bytes, with no count in front.
    for (auto& p : e.params)
        io.Serialize(p);
    io.Serialize(e.userData);
    io.Serialize(e.rsv);
}

class StreamWriter {
public:
    explicit StreamWriter(std::ostream& out) : m_out(out) {}
    // Copies the value as it lies in memory. A TCountedStr goes to the overload below, since a
    // non-template wins over an equally good template.
    template <class T> void Serialize(const T& v) { m_out.write(reinterpret_cast<const char*>(&v), sizeof v); }
    void Serialize(const TCountedStr& text)
    {
        std::uint32_t count = static_cast<std::uint32_t>(text.Length());
        Serialize(count);
        m_out.write(text.Bytes().data(), static_cast<std::streamsize>(count));
    }

private:
    std::ostream& m_out;
};

class StreamReader {
public:
    explicit StreamReader(std::istream& in) : m_in(in) {}
    bool Ok() const { return m_ok; }
    template <class T> void Serialize(T& v)
    {
        // Read into a temporary so that a short read leaves v as it was. After the first failure
        // nothing more is read.
        T tmp{};
        if (m_ok && m_in.read(reinterpret_cast<char*>(&tmp), sizeof tmp))
            v = tmp;
        else
            m_ok = false;
    }
    void Serialize(TCountedStr& text)
    {
        text.Free();
        std::uint32_t count = 0;
        Serialize(count);
        if (!m_ok || count == 0)
            return;
        // AssignBytes takes the length as an int32, so a larger count cannot be passed on.
        if (count > 0x7FFFFFFFu) {
            m_ok = false;
            return;
        }
        // A stream has no known end: grow in steps so a false count costs only what arrives.
        std::string bytes;
        constexpr std::size_t kStep = 64 * 1024;
        while (bytes.size() < count) {
            // A count of 150000 is read as 65536, 65536 and 18928 bytes.
            std::size_t take = std::min<std::size_t>(kStep, count - bytes.size());
            std::size_t at = bytes.size();
            bytes.resize(at + take);
            if (!m_in.read(bytes.data() + at, static_cast<std::streamsize>(take))) {
                m_ok = false;
                return;
            }
        }
        text.AssignBytes(bytes.data(), static_cast<std::int32_t>(count));
    }

private:
    std::istream& m_in;
    bool m_ok = true;
};

} // namespace

void TAppEvent::Free()
{
    // Only the texts are emptied; the numbers keep their values, unlike with Init.
    source.Free();
    sourceReason.Free();
    tagName.Free();
    tagDesc.Free();
    content.Free();
    rsv.Free();
}

float TAppEvent::ValueFloat() const
{
    return std::bit_cast<float>(valueBits);
}

void TAppEvent::SetValueFloat(float v)
{
    // Leaves valueVt alone, so the caller sets kValueTypeFloat itself.
    valueBits = std::bit_cast<std::uint32_t>(v);
}

void TAppEvent::Serialize(CBinArchive& ar)
{
    TransferFields(ar, *this);
}

void TAppEvent::WriteTo(std::ostream& out) const
{
    StreamWriter writer(out);
    TransferFields(writer, *this);
}

// When the bytes end early, the fields before the gap hold new values, later numbers keep their
// old ones and later texts are empty.
bool TAppEvent::ReadFrom(std::istream& in)
{
    StreamReader reader(in);
    TransferFields(reader, *this);
    // An oversized text count fails the reader without a failed stream read, so the stream is
    // marked here.
    if (!reader.Ok())
        in.setstate(std::ios::failbit);
    return reader.Ok();
}

} // namespace qvwire
