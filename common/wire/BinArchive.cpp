/*
 * Keeps a byte buffer and moves one cursor through it to write or read values. The buffer is
 * either owned or borrowed from the caller, and m_external tells Release which, so that only owned
 * memory is freed. Writers check the room and then copy with PutAll; readers take bytes with
 * TakeExact or check a count against what remains. A shortage sets a flag that outlasts later
 * calls, so the flags must be checked before a result is used.
 */
#include "common/wire/BinArchive.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

namespace qvwire {

namespace {

static_assert(std::endian::native == std::endian::little,
              "the archive copies values as they lie in memory: little-endian hosts only");

} // namespace

CBinArchive::CBinArchive(int size) : CBinArchive(kStore, size) {}

CBinArchive::CBinArchive(int mode, int capacity) : m_mode(mode)
{
    // Small and negative sizes are raised too: 100 gives 1024 bytes.
    m_capacity = std::max(capacity, kMinCapacity);
    // calloc: a large archive takes the kernel's zero pages, committed only where written.
    m_start = static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(m_capacity), 1));
    if (m_start == nullptr)
        throw std::bad_alloc();
    m_cursor = m_start;
    m_end = m_start + m_capacity;
}

// With no buffer nothing remains, so reading or writing a value only sets a flag until memory is
// supplied.
CBinArchive::CBinArchive(EmptyTag, int mode) : m_mode(mode), m_external(true) {}

CBinArchive::CBinArchive(int mode, const void* data, int length)
{
    Attach(data, length, mode);
}

CBinArchive::~CBinArchive()
{
    Release();
}

void CBinArchive::Release()
{
    if (!m_external)
        std::free(m_start);
    // Leaves the archive empty and external, so a second Release frees nothing.
    m_start = m_cursor = m_end = nullptr;
    m_capacity = 0;
    m_external = true;
}

void CBinArchive::Attach(const void* bytes, int length, int mode)
{
    // Runs before the new pointer is stored, so bytes must not point into this archive's own
    // buffer. From the constructor m_start is still null, which free accepts.
    Release();
    // Null memory counts as empty whatever length is given, which keeps m_end from pointing past
    // nothing.
    if (bytes == nullptr || length < 0)
        length = 0;
    // The archive writes only in store mode, where the caller hands writable memory.
    m_start = static_cast<std::uint8_t*>(const_cast<void*>(bytes));
    m_cursor = m_start;
    m_end = m_start + length;
    m_capacity = length;
    m_mode = mode;
    m_written = 0;
    m_overflow = m_readFailure = false;
}

void CBinArchive::SetBuffer(const void* data, int length)
{
    Release();
    if (data == nullptr || length < 0)
        length = 0;
    m_start = static_cast<std::uint8_t*>(const_cast<void*>(data));
    m_cursor = m_start;
    m_end = m_start + length;
    m_capacity = length;
    // The bytes count as already written, so Payload covers them all at once; after Attach it is
    // empty.
    m_written = length;
}

void CBinArchive::Reset()
{
    m_overflow = m_readFailure = false;
    m_cursor = m_start;
    m_written = 0;
}

void CBinArchive::Rewind()
{
    // Keeping m_written lets a caller read back what was just stored, with Length still giving its
    // size.
    m_overflow = m_readFailure = false;
    m_cursor = m_start;
}

void CBinArchive::Skip(int n)
{
    if (n == 0)
        return;
    // Fits also refuses a negative n, so the cursor cannot move backwards.
    if (!Fits(n)) {
        m_readFailure = true;
        return;
    }
    m_cursor += n;
}

std::string_view CBinArchive::Payload() const
{
    if (m_start == nullptr)
        return {};
    return {reinterpret_cast<const char*>(m_start), static_cast<std::size_t>(m_written)};
}

void CBinArchive::PutAll(const void* bytes, int n)
{
    // memcpy, because the cursor may stand at an unaligned address.
    std::memcpy(m_cursor, bytes, static_cast<std::size_t>(n));
    m_cursor += n;
    m_written += n;
}

bool CBinArchive::TakeExact(void* target, int n)
{
    if (!Fits(n)) {
        m_readFailure = true;
        return false;
    }
    if (n > 0) {
        std::memcpy(target, m_cursor, static_cast<std::size_t>(n));
        m_cursor += n;
    }
    return true;
}

// ---- writers ----

void CBinArchive::WriteByte(std::uint8_t v)
{
    if (!Fits(1)) {
        m_overflow = true;
        return;
    }
    PutAll(&v, 1);
}

void CBinArchive::WriteInt16(std::int16_t v)
{
    if (!Fits(2)) {
        m_overflow = true;
        return;
    }
    PutAll(&v, 2);
}

void CBinArchive::WriteInt32(std::int32_t v)
{
    if (!Fits(4)) {
        m_overflow = true;
        return;
    }
    PutAll(&v, 4);
}

void CBinArchive::WriteFloat(float v)
{
    if (!Fits(4)) {
        m_overflow = true;
        return;
    }
    PutAll(&v, 4);
}

void CBinArchive::WriteDouble(double v)
{
    // Goes through WriteRaw, so it can be cut: with 5 bytes left, 5 of the 8 are stored and
    // overflow is set. WriteInt32 with 3 left stores nothing.
    WriteRaw(&v, 8);
}

void CBinArchive::WriteInt64(std::int64_t v)
{
    WriteRaw(&v, 8);
}

void CBinArchive::WriteRaw(const void* bytes, int n)
{
    if (n <= 0)
        return;
    // Missing bytes are reported through the same flag as missing room.
    if (bytes == nullptr) {
        m_overflow = true;
        return;
    }
    int room = Remaining();
    if (n > room) {
        m_overflow = true;
        n = room;
    }
    if (n > 0)
        PutAll(bytes, n);
}

void CBinArchive::WriteString(std::string_view text)
{
    // A text longer than any archive can hold is cut to what an int can count.
    std::size_t size = std::min<std::size_t>(text.size(), 0x7FFFFFFF);
    // "abc" gives the count 3 in four bytes and then three bytes of text. The count is not lowered
    // when the text after it is cut, so a payload with the overflow flag set does not match its
    // counts.
    WriteUInt32(static_cast<std::uint32_t>(size));
    if (size != 0)
        WriteRaw(text.data(), static_cast<int>(size));
}

void CBinArchive::WriteBlock(const std::vector<std::uint8_t>& block)
{
    std::size_t size = std::min<std::size_t>(block.size(), 0x7FFFFFFF);
    WriteInt32(static_cast<std::int32_t>(size));
    if (size != 0)
        WriteRaw(block.data(), static_cast<int>(size));
}

void CBinArchive::PatchByte(int pos, std::uint8_t v)
{
    if (pos >= 0 && pos <= Position() - 1)
        std::memcpy(m_start + pos, &v, 1);
}

void CBinArchive::PatchInt16(int pos, std::int16_t v)
{
    if (pos >= 0 && pos <= Position() - 2)
        std::memcpy(m_start + pos, &v, 2);
}

void CBinArchive::PatchInt32(int pos, std::int32_t v)
{
    // With the cursor at 10, the last position accepted is 6. With fewer than 4 bytes written the
    // limit is negative and every position is refused.
    if (pos >= 0 && pos <= Position() - 4)
        std::memcpy(m_start + pos, &v, 4);
}

// ---- readers ----

void CBinArchive::ReadByte(std::uint8_t& v) { TakeExact(&v, 1); }

void CBinArchive::ReadBool(bool& v)
{
    // Read as a byte first, because a bool may hold only 0 or 1 while the buffer may hold
    // anything; any nonzero byte gives true.
    std::uint8_t b = 0;
    if (TakeExact(&b, 1))
        v = b != 0;
}

void CBinArchive::ReadInt16(std::int16_t& v) { TakeExact(&v, 2); }
void CBinArchive::ReadUInt16(std::uint16_t& v) { TakeExact(&v, 2); }
void CBinArchive::ReadInt32(std::int32_t& v) { TakeExact(&v, 4); }
void CBinArchive::ReadUInt32(std::uint32_t& v) { TakeExact(&v, 4); }
void CBinArchive::ReadFloat(float& v) { TakeExact(&v, 4); }
void CBinArchive::ReadInt64(std::int64_t& v) { TakeExact(&v, 8); }
void CBinArchive::ReadRaw64(std::uint64_t& v) { TakeExact(&v, 8); }

int CBinArchive::ReadDouble(double& v)
{
    return TakeExact(&v, 8) ? 8 : 0;
}

int CBinArchive::ReadRaw(void* target, int n)
{
    // Zero bytes is no failure, so a result of 0 alone does not tell; the read-failure flag does.
    if (n == 0)
        return 0;
    if (target == nullptr || n < 0) {
        m_readFailure = true;
        return 0;
    }
    return TakeExact(target, n) ? n : 0;
}

void CBinArchive::ReadString(std::string& text)
{
    text.clear();
    std::uint32_t count = 0;
    if (!TakeExact(&count, 4) || count == 0)
        return;
    // Checked before anything is allocated: a hostile count costs nothing.
    if (count > static_cast<std::uint32_t>(Remaining())) {
        m_readFailure = true;
        return;
    }
    const char* bytes = reinterpret_cast<const char*>(m_cursor);
    // Passes all counted bytes even when the text ends sooner: a count of 5 over "ab", a zero and
    // "cd" gives "ab", and the next read starts after "cd".
    m_cursor += count;
    const void* zero = std::memchr(bytes, 0, count);
    text.assign(bytes, zero ? static_cast<const char*>(zero) - bytes : count);
}

void CBinArchive::ReadCountedStr(TCountedStr& text)
{
    text.Free();
    std::uint32_t count = 0;
    if (!TakeExact(&count, 4) || count == 0)
        return;
    if (count > static_cast<std::uint32_t>(Remaining())) {
        m_readFailure = true;
        return;
    }
    // The check above keeps count within what remains, so it fits an int32.
    text.AssignBytes(m_cursor, static_cast<std::int32_t>(count));
    m_cursor += count;
}

void CBinArchive::ReadBlock(std::vector<std::uint8_t>& block)
{
    block.clear();
    std::int32_t count = 0;
    // A negative count gives an empty block without setting read failure; the cursor then stands
    // after the count.
    if (!TakeExact(&count, 4) || count <= 0)
        return;
    if (count > Remaining()) {
        m_readFailure = true;
        return;
    }
    block.assign(m_cursor, m_cursor + count);
    m_cursor += count;
}

void CBinArchive::Serialize(double& v)
{
    // An if rather than the header's ?: form, because WriteDouble returns void and ReadDouble an
    // int, which ?: cannot combine.
    if (IsStoring())
        WriteDouble(v);
    else
        ReadDouble(v);
}

} // namespace qvwire
