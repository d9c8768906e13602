/*
 * Lets standard stream code read a payload where it lies and collects what is written in a
 * separate vector. The read area spans the whole payload and the seek functions move only the read
 * position, so the payload must outlive the buffer.
 */
#include "common/wire/StreamMemBuf.h"

namespace qvwire {

CStreamMemBuf::CStreamMemBuf(const void* data, std::size_t length)
{
    // The get area only reads; the const_cast is for the streambuf interface.
    char* begin = static_cast<char*>(const_cast<void*>(data));
    if (begin == nullptr)
        length = 0;
    setg(begin, begin, begin + length);
}

CStreamMemBuf::int_type CStreamMemBuf::overflow(int_type c)
{
    // No put area is set, so written characters arrive here one by one. An eof argument stores
    // nothing, yet must return something other than eof, which would mean failure.
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    m_written.push_back(static_cast<std::uint8_t>(traits_type::to_char_type(c)));
    return c;
}

CStreamMemBuf::pos_type CStreamMemBuf::seekoff(off_type off, std::ios_base::seekdir dir,
                                               std::ios_base::openmode which)
{
    if (!(which & std::ios_base::in))
        return pos_type(off_type(-1));
    off_type base = 0;
    if (dir == std::ios_base::cur)
        base = gptr() - eback();
    else if (dir == std::ios_base::end)
        base = egptr() - eback();
    off_type target = base + off;
    // The end itself is a valid target: a 10-byte payload accepts 0 to 10.
    if (target < 0 || target > egptr() - eback())
        return pos_type(off_type(-1));
    setg(eback(), eback() + target, egptr());
    return pos_type(target);
}

CStreamMemBuf::pos_type CStreamMemBuf::seekpos(pos_type pos, std::ios_base::openmode which)
{
    return seekoff(off_type(pos), std::ios_base::beg, which);
}

} // namespace qvwire
