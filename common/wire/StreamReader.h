#pragma once
// CStreamReader: a standard input stream over a received payload (read in place).
#include <cstddef>
#include <istream>

#include "common/wire/StreamMemBuf.h"

namespace qvwire {

namespace detail {
// Holds the buffer so that it is built before the stream base that uses it.
struct StreamMemBufHolder {
    StreamMemBufHolder(const void* data, std::size_t length) : m_buf(data, length) {}
    CStreamMemBuf m_buf;
};
} // namespace detail

class CStreamReader : private detail::StreamMemBufHolder, public std::istream {
public:
    CStreamReader(const void* data, std::size_t length)
        : detail::StreamMemBufHolder(data, length), std::istream(&m_buf) {}

    CStreamMemBuf& Buffer() { return m_buf; }
};

} // namespace qvwire
