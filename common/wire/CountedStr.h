#pragma once
// The counted text of the value records: a byte count and an owned, zero-terminated array.
// The count may run past an embedded zero byte (the archive keeps every byte it was given).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace qvwire {

class TCountedStr {
public:
    TCountedStr() = default;
    explicit TCountedStr(std::string_view text) { Assign(text); }
    TCountedStr(const TCountedStr& other) { CopyFrom(other); }
    TCountedStr& operator=(const TCountedStr& other);
    TCountedStr(TCountedStr&& other) noexcept;
    TCountedStr& operator=(TCountedStr&& other) noexcept;
    ~TCountedStr() = default;

    // Length 0 and no array.
    void Init() { Free(); }
    void Free();
    // Replaces the text with a copy of `text` (a null pointer leaves it absent).
    void Assign(const char* text);
    void Assign(std::string_view text);
    // Takes `length` bytes from `bytes` (may hold zero bytes); the array gets a terminator.
    void AssignBytes(const void* bytes, std::int32_t length);
    // Replaces the text with `length` zero bytes (plus the terminator) to be filled in.
    char* Allocate(std::int32_t length);

    // The text up to its first zero byte; an empty text when absent.
    const char* c_str() const { return m_text ? m_text.get() : ""; }
    std::int32_t Length() const { return m_length; }
    bool HasText() const { return m_text != nullptr; }
    // All `Length()` bytes, embedded zeros included.
    std::string_view Bytes() const { return {c_str(), static_cast<std::size_t>(m_length)}; }

    bool operator==(const TCountedStr& other) const;

private:
    void CopyFrom(const TCountedStr& other);

    std::int32_t m_length = 0;
    std::unique_ptr<char[]> m_text;
};

} // namespace qvwire
