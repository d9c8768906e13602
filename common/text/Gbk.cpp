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

    // Converts all of in. On an invalid or unconvertible sequence the strict form (no
    // replacement) fails; otherwise the replacement is written in its place and the
    // conversion goes on after skip(sequence, bytes left) bytes.
    using SkipFn = size_t (*)(const char*, size_t);
    std::optional<std::string> Run(std::string_view in, const char* replacement = nullptr,
                                   SkipFn skip = nullptr)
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
            if (!replacement)
                return std::nullopt;
            const std::string_view rep(replacement);
            if (out.size() - done < rep.size())
                out.resize(out.size() * 2 + rep.size());
            out.replace(done, rep.size(), rep);
            done += rep.size();
            const size_t n = skip ? skip(src, srcLeft) : 1;
            src += n;
            srcLeft -= n;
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

// Length of the well-formed UTF-8 character at s, or 1 for a byte that starts none, so
// that a character GBK lacks costs one '?' however many bytes it takes.
size_t Utf8CharLength(const char* s, size_t left)
{
    const auto b = [s](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = b(0);
    size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF; // range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0)
            lo = 0xA0;
        if (c == 0xED)
            hi = 0x9F; // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0)
            lo = 0x90;
        if (c == 0xF4)
            hi = 0x8F;
    } else {
        return 1;
    }
    if (left < len || b(1) < lo || b(1) > hi)
        return 1;
    for (size_t i = 2; i < len; ++i)
        if (b(i) < 0x80 || b(i) > 0xBF)
            return 1;
    return len;
}

} // namespace

std::optional<std::string> GbkToUtf8(std::string_view gbk)
{
    return toUtf8().Run(gbk);
}

std::optional<std::string> Utf8ToGbk(std::string_view utf8)
{
    return toGbk().Run(utf8);
}

std::string GbkToUtf8Lossy(std::string_view gbk)
{
    return toUtf8().Run(gbk, "?").value_or(std::string());
}

std::string GbkToUtf8Marked(std::string_view gbk)
{
    return toUtf8().Run(gbk, "\xEF\xBF\xBD").value_or(std::string());
}

std::string Utf8ToGbkLossy(std::string_view utf8)
{
    return toGbk().Run(utf8, "?", &Utf8CharLength).value_or(std::string());
}

} // namespace qvtext
