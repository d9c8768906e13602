/*
 * Keeps a byte count and its owned array in step through copies, moves and assignments. Copies and
 * text assignments end in AssignBytes, which builds a new terminated array, while moves hand the
 * array over. A missing array must go with a count of 0, because Bytes() pairs the count with a
 * one-byte empty literal when there is no array.
 */
#include "common/wire/CountedStr.h"

#include <cstring>

namespace qvwire {

TCountedStr& TCountedStr::operator=(const TCountedStr& other)
{
    if (this != &other)
        CopyFrom(other);
    return *this;
}

TCountedStr::TCountedStr(TCountedStr&& other) noexcept
    : m_length(other.m_length), m_text(std::move(other.m_text))
{
    // The moved-from text has lost its array, so its count must drop to 0 too.
    other.m_length = 0;
}

TCountedStr& TCountedStr::operator=(TCountedStr&& other) noexcept
{
    if (this != &other) {
        m_text = std::move(other.m_text);
        m_length = other.m_length;
        other.m_length = 0;
    }
    return *this;
}

void TCountedStr::Free()
{
    m_text.reset();
    m_length = 0;
}

void TCountedStr::Assign(const char* text)
{
    if (text == nullptr) {
        Free();
        return;
    }
    Assign(std::string_view(text));
}

void TCountedStr::Assign(std::string_view text)
{
    AssignBytes(text.data(), static_cast<std::int32_t>(text.size()));
}

void TCountedStr::AssignBytes(const void* bytes, std::int32_t length)
{
    if (length < 0)
        length = 0;
    // Built aside first, so that assigning a text its own bytes is safe.
    auto copy = std::make_unique<char[]>(static_cast<std::size_t>(length) + 1);
    // The new array starts zero-filled, so a null source with length 5 gives five zero bytes.
    if (length > 0 && bytes != nullptr)
        std::memcpy(copy.get(), bytes, static_cast<std::size_t>(length));
    copy[static_cast<std::size_t>(length)] = '\0';
    m_text = std::move(copy);
    m_length = length;
}

char* TCountedStr::Allocate(std::int32_t length)
{
    if (length < 0)
        length = 0;
    m_text = std::make_unique<char[]>(static_cast<std::size_t>(length) + 1);
    m_length = length;
    return m_text.get();
}

// An absent source stays absent rather than becoming an empty text, so HasText() agrees on both
// sides, although operator== treats the two as equal.
void TCountedStr::CopyFrom(const TCountedStr& other)
{
    if (!other.m_text) {
        Free();
        return;
    }
    AssignBytes(other.m_text.get(), other.m_length);
}

bool TCountedStr::operator==(const TCountedStr& other) const
{
    return Bytes() == other.Bytes();
}

} // namespace qvwire
