#include "common/text/Gbk.h"

#include <cerrno>
#include <iconv.h>

namespace qvtext {

namespace {

// One converter per thread and direction: opening iconv per call costs more than converting.
class Converter {
public:
    Converter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~Converter()
    {
        if (m_cd != reinterpret_cast<iconv_t>(-1))
            iconv_close(m_cd);
    }

    // Converts all of in; on an invalid or unconvertible sequence either fails or, when
    // lossy, writes '?' for one byte and goes on.
    std::optional<std::string> Run(std::string_view in, bool lossy)
    {
        if (m_cd == reinterpret_cast<iconv_t>(-1))
            return std::nullopt;
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        std::string out;
        out.resize(in.size() * 2 + 16);
        char* src = const_cast<char*>(in.data());
        size_t srcLeft = in.size();
        size_t done = 0;
        while (srcLeft > 0) {
            char* dst = out.data() + done;
            size_t dstLeft = out.size() - done;
            size_t r = iconv(m_cd, &src, &srcLeft, &dst, &dstLeft);
            done = out.size() - dstLeft;
            if (r != static_cast<size_t>(-1))
                break;
            if (errno == E2BIG) {
                out.resize(out.size() * 2);
                continue;
            }
            // EILSEQ or EINVAL (truncated sequence at the end)
            if (!lossy)
                return std::nullopt;
            if (out.size() - done < 1)
                out.resize(out.size() * 2);
            out[done++] = '?';
            ++src;
            --srcLeft;
            iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        }
        out.resize(done);
        return out;
    }

private:
    iconv_t m_cd;
};

Converter& toUtf8()
{
    thread_local Converter c("UTF-8", "GBK");
    return c;
}

Converter& toGbk()
{
    thread_local Converter c("GBK", "UTF-8");
    return c;
}

} // namespace

std::optional<std::string> GbkToUtf8(std::string_view gbk)
{
    return toUtf8().Run(gbk, false);
}

std::optional<std::string> Utf8ToGbk(std::string_view utf8)
{
    return toGbk().Run(utf8, false);
}

std::string GbkToUtf8Lossy(std::string_view gbk)
{
    return *toUtf8().Run(gbk, true);
}

} // namespace qvtext
