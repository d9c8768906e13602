#pragma once
// CBinArchive: the byte buffer with a cursor through which every payload is written and read.
// Encoding: little-endian, unaligned, no padding or type tags; a string is a uint32 byte count
// followed by its bytes (no terminator); a byte block an int32 count followed by its bytes.
//
//   buffer                 cursor                  end
//   |<---- written/read ---->|<---- remaining ------>|
//
// Nothing throws and no call fails: a write that does not fit whole sets the overflow flag,
// a read that finds too few bytes sets the read-failure flag. Both stay set until Reset or
// Rewind, so a caller builds or parses a whole payload and then looks at the flags once.
// Reads never pass `end` and never allocate for a count before checking the bytes are there.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/wire/CountedStr.h"

namespace qvwire {

class CBinArchive {
public:
    enum Mode : int { kStore = 0, kLoad = 1 };
    static constexpr int kMinCapacity = 1024;
    struct EmptyTag {};

    // Store mode, owning a zero-filled buffer of max(size, 1024) bytes.
    explicit CBinArchive(int size);
    // Owning a zero-filled buffer of max(capacity, 1024) bytes, in the given mode.
    CBinArchive(int mode, int capacity);
    // No buffer yet (external); SetBuffer points it at bytes later.
    CBinArchive(EmptyTag, int mode);
    // Over caller memory (external, never freed). In store mode the memory must be writable.
    CBinArchive(int mode, const void* data, int length);
    ~CBinArchive();

    CBinArchive(const CBinArchive&) = delete;
    CBinArchive& operator=(const CBinArchive&) = delete;

    // Lays the archive over caller memory: cursor at the start, written 0, flags clear.
    // An owned buffer is freed first.
    void Attach(const void* bytes, int length, int mode = kLoad);
    void Attach(int mode, const void* bytes, int length) { Attach(bytes, length, mode); }
    // Re-points the archive at caller memory: written = length, flags and mode unchanged.
    // An owned buffer is freed first (the archive becomes external).
    void SetBuffer(const void* data, int length);

    // Flags clear, cursor to the start, written 0.
    void Reset();
    // Flags clear, cursor to the start, written unchanged.
    void Rewind();
    // Moves the cursor n bytes on when they remain; otherwise sets read failure.
    void Skip(int n);
    // For record readers that find a field malformed (a negative length, say).
    void MarkReadFailure() { m_readFailure = true; }

    int Length() const { return m_written; }
    bool IsStoring() const { return (m_mode & 1) == 0; }
    bool HasOverflow() const { return m_overflow; }
    bool HasReadFailure() const { return m_readFailure; }
    bool IsExternal() const { return m_external; }
    int Capacity() const { return m_capacity; }
    int Position() const { return static_cast<int>(m_cursor - m_start); }
    int Remaining() const { return static_cast<int>(m_end - m_cursor); }
    const std::uint8_t* Buffer() const { return m_start; }
    // The payload: (Buffer(), Length()).
    std::string_view Payload() const;

    // Writers: all-or-nothing for the fixed sizes up to 4 bytes.
    void WriteByte(std::uint8_t v);
    void WriteBool(bool v) { WriteByte(v ? 1 : 0); }
    void WriteInt16(std::int16_t v);
    void WriteUInt16(std::uint16_t v) { WriteInt16(static_cast<std::int16_t>(v)); }
    void WriteInt32(std::int32_t v);
    void WriteUInt32(std::uint32_t v) { WriteInt32(static_cast<std::int32_t>(v)); }
    void WriteLong(std::int32_t v) { WriteInt32(v); }
    void WriteFloat(float v);
    // 8-byte values store what fits and set overflow when cut.
    void WriteDouble(double v);
    void WriteInt64(std::int64_t v);
    // Stores as many of n bytes as fit; overflow when cut. n <= 0 stores nothing.
    void WriteRaw(const void* bytes, int n);
    void WriteBytes(int count, const void* bytes) { WriteRaw(bytes, count); }
    // uint32 byte count, then the bytes (as WriteRaw).
    void WriteString(std::string_view text);
    void WriteCString(std::string_view text) { WriteString(text); }
    void WriteStdString(std::string_view text) { WriteString(text); }
    void WriteCountedStr(const TCountedStr& text) { WriteString(text.Bytes()); }
    // int32 count, then the bytes when the count is above 0.
    void WriteBlock(const std::vector<std::uint8_t>& block);

    // Rewrite bytes already written at start + pos; nothing when not wholly inside
    // [start, cursor). Cursor and written stay.
    void PatchByte(int pos, std::uint8_t v);
    void PatchInt16(int pos, std::int16_t v);
    void PatchInt32(int pos, std::int32_t v);

    // Readers: on a shortage, read failure, nothing consumed, target unchanged.
    void ReadByte(std::uint8_t& v);
    void ReadBool(bool& v);
    void ReadInt16(std::int16_t& v);
    void ReadUInt16(std::uint16_t& v);
    void ReadInt32(std::int32_t& v);
    void ReadUInt32(std::uint32_t& v);
    void ReadLong(std::int32_t& v) { ReadInt32(v); }
    void ReadFloat(float& v);
    void ReadInt64(std::int64_t& v);
    void ReadRaw64(std::uint64_t& v);
    // Returns 8, or 0 with read failure.
    int ReadDouble(double& v);
    // Copies n bytes and returns n; on a shortage returns 0 with read failure.
    int ReadRaw(void* target, int n);
    int ReadBytes(void* target, int count) { return ReadRaw(target, count); }
    // Empties the target, reads the uint32 count and then the bytes. A count past the end
    // fails the read with the cursor after the count and the target empty. The text is
    // taken up to its first zero byte.
    void ReadString(std::string& text);
    void ReadCString(std::string& text) { ReadString(text); }
    void ReadStdString(std::string& text) { ReadString(text); }
    // As ReadString, but keeps every byte of the count (embedded zeros included).
    void ReadCountedStr(TCountedStr& text);
    // int32 count then bytes; a count of 0 or less gives an empty block; a count past the
    // end fails the read and leaves the block empty.
    void ReadBlock(std::vector<std::uint8_t>& block);

    // One codec for both directions, chosen by the mode.
    void Serialize(std::uint8_t& v) { IsStoring() ? WriteByte(v) : ReadByte(v); }
    void Serialize(std::int16_t& v) { IsStoring() ? WriteInt16(v) : ReadInt16(v); }
    void Serialize(std::uint16_t& v) { IsStoring() ? WriteUInt16(v) : ReadUInt16(v); }
    void Serialize(std::int32_t& v) { IsStoring() ? WriteInt32(v) : ReadInt32(v); }
    void Serialize(std::uint32_t& v) { IsStoring() ? WriteUInt32(v) : ReadUInt32(v); }
    void Serialize(std::int64_t& v) { IsStoring() ? WriteInt64(v) : ReadInt64(v); }
    void Serialize(float& v) { IsStoring() ? WriteFloat(v) : ReadFloat(v); }
    void Serialize(double& v);
    void Serialize(std::string& v) { IsStoring() ? WriteString(v) : ReadString(v); }
    void Serialize(TCountedStr& v) { IsStoring() ? WriteCountedStr(v) : ReadCountedStr(v); }
    void Serialize(std::vector<std::uint8_t>& v) { IsStoring() ? WriteBlock(v) : ReadBlock(v); }

private:
    bool Fits(int n) const { return n >= 0 && n <= Remaining(); }
    void PutAll(const void* bytes, int n);   // caller checked the room
    bool TakeExact(void* target, int n);     // false and read failure on a shortage
    void Release();

    bool m_overflow = false;
    bool m_readFailure = false;
    int m_capacity = 0;
    std::uint8_t* m_cursor = nullptr;
    std::uint8_t* m_end = nullptr;
    std::uint8_t* m_start = nullptr;
    int m_written = 0;
    int m_mode = kStore;
    bool m_external = false;
};

} // namespace qvwire
