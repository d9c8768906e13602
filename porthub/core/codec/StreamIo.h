#pragma once
// Readers and writers of the little-endian values, counted strings and byte blocks that
// packed frame bodies carry, over standard streams (CStreamReader reads a payload in place).
// Readers zero their target first; the stream's state tells a failure.
#include <cstdint>
#include <istream>
#include <ostream>
#include <vector>

#include "common/wire/CountedStr.h"

namespace qvporthub {

void ReadValue(std::istream& in, std::uint16_t& v);
void ReadValue(std::istream& in, std::int16_t& v);
void ReadValue(std::istream& in, std::uint32_t& v);
void ReadValue(std::istream& in, std::int32_t& v);
// Frees the target, reads the 4-byte length n and, when the stream is good and n > 0, the n
// bytes; a short read leaves the target empty. A length beyond what the stream holds is
// refused before anything is allocated.
void ReadValue(std::istream& in, qvwire::TCountedStr& v);
// The same rules for a byte block: empty unless a positive length and all its bytes were read.
void ReadBlob(std::istream& in, std::vector<std::uint8_t>& blob);

void WriteValue(std::ostream& out, std::uint16_t v);
void WriteValue(std::ostream& out, std::int16_t v);
void WriteValue(std::ostream& out, std::uint32_t v);
void WriteValue(std::ostream& out, std::int32_t v);
// 4-byte length, then the bytes when the length is above 0.
void WriteValue(std::ostream& out, const qvwire::TCountedStr& v);

// A new zeroed byte array of length bytes (null for 0 or less), and its release (null ignored).
std::uint8_t* AllocBytes(int length);
void FreeBytes(std::uint8_t* bytes);

} // namespace qvporthub
