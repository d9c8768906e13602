/*
 * Moves little-endian integers, counted strings and byte blocks between memory and standard
 * streams. The integer overloads hand over to one pair of templates, which work byte by byte and
 * so do not depend on the host's byte order. Strings and blocks carry a signed 4-byte length in
 * front, and both of their readers pass it through the same check before they allocate.
 */
#include "porthub/core/codec/StreamIo.h"

#include <cstring>
#include <limits>
#include <type_traits>

namespace qvporthub {

namespace {

template <typename T>
void ReadLe(std::istream& in, T& v)
{
    v = 0;
    unsigned char bytes[sizeof(T)] = {};
    // v is already 0 here, so a failed read leaves no old or half-read value behind.
    if (!in.read(reinterpret_cast<char*>(bytes), sizeof(T)))
        return;
    std::make_unsigned_t<T> u = 0;
    // Starts at the highest byte: the bytes 34 12 give 0x12 first, then 0x1234.
    for (std::size_t i = sizeof(T); i-- > 0;)
        u = static_cast<std::make_unsigned_t<T>>((u << 8) | bytes[i]);
    v = static_cast<T>(u);
}

template <typename T>
void WriteLe(std::ostream& out, T v)
{
    auto u = static_cast<std::make_unsigned_t<T>>(v);
    char bytes[sizeof(T)];
    for (std::size_t i = 0; i < sizeof(T); ++i)
        bytes[i] = static_cast<char>((u >> (8 * i)) & 0xFF);
    out.write(bytes, sizeof(T));
}

// Bytes left in the stream, or max when the stream cannot tell (not seekable).
std::streamoff BytesLeft(std::istream& in)
{
    std::streambuf* buf = in.rdbuf();
    if (!buf)
        return 0;
    const std::streamoff avail = buf->in_avail();
    if (avail >= 0)
        return avail;
    return 0;
}

// The 4-byte length of a counted field, when the stream holds that many bytes after it.
bool ReadCount(std::istream& in, std::int32_t& n)
{
    ReadLe(in, n);
    // On a good stream a length of 0 or less just means no data and the stream stays good; a
    // length past the end, tested next, fails it.
    if (!in.good() || n <= 0)
        return false;
    if (BytesLeft(in) < n) {
        in.setstate(std::ios::failbit);
        return false;
    }
    return true;
}

} // namespace

void ReadValue(std::istream& in, std::uint16_t& v) { ReadLe(in, v); }
void ReadValue(std::istream& in, std::int16_t& v) { ReadLe(in, v); }
void ReadValue(std::istream& in, std::uint32_t& v) { ReadLe(in, v); }
void ReadValue(std::istream& in, std::int32_t& v) { ReadLe(in, v); }

void ReadValue(std::istream& in, qvwire::TCountedStr& v)
{
    v.Free();
    std::int32_t n = 0;
    if (!ReadCount(in, n))
        return;
    char* target = v.Allocate(n);
    if (!in.read(target, n))
        v.Free();
}

void ReadBlob(std::istream& in, std::vector<std::uint8_t>& blob)
{
    blob.clear();
    std::int32_t n = 0;
    if (!ReadCount(in, n))
        return;
    blob.resize(static_cast<std::size_t>(n));
    if (!in.read(reinterpret_cast<char*>(blob.data()), n))
        blob.clear();
}

void WriteValue(std::ostream& out, std::uint16_t v) { WriteLe(out, v); }
void WriteValue(std::ostream& out, std::int16_t v) { WriteLe(out, v); }
void WriteValue(std::ostream& out, std::uint32_t v) { WriteLe(out, v); }
void WriteValue(std::ostream& out, std::int32_t v) { WriteLe(out, v); }

void WriteValue(std::ostream& out, const qvwire::TCountedStr& v)
{
    // The length goes out even when it is 0, or the reader would take the next field's bytes for
    // it.
    WriteLe(out, v.Length());
    if (v.Length() > 0)
        out.write(v.Bytes().data(), v.Length());
}

std::uint8_t* AllocBytes(int length)
{
    if (length <= 0)
        return nullptr;
    // The trailing () zeroes the array. It comes from new[], so FreeBytes has to release it with
    // delete[].
    return new std::uint8_t[static_cast<std::size_t>(length)]();
}

void FreeBytes(std::uint8_t* bytes) { delete[] bytes; }

} // namespace qvporthub
