#pragma once
// CStreamMemBuf: a stream buffer that reads a received payload in place (no copy) and keeps
// whatever is written into it in a byte vector of its own.
#include <cstddef>
#include <cstdint>
#include <streambuf>
#include <vector>

namespace qvwire {

class CStreamMemBuf : public std::streambuf {
public:
    CStreamMemBuf(const void* data, std::size_t length);

    const std::vector<std::uint8_t>& Written() const { return m_written; }

protected:
    int_type overflow(int_type c) override;
    pos_type seekoff(off_type off, std::ios_base::seekdir dir,
                     std::ios_base::openmode which) override;
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;

private:
    std::vector<std::uint8_t> m_written;
};

} // namespace qvwire
