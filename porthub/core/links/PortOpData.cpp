#include "porthub/core/links/PortOpData.h"

#include "common/wire/BinArchive.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace qvporthub {

namespace {

// One deflate and one inflate stream per thread, reset per use: port data is packed on
// every request above 64 bytes, and setting a stream up costs far more than packing it.
// deflateReset keeps the output identical to compress() at the default level.
class ZStreams {
public:
    ZStreams()
    {
        m_deflateOk = deflateInit(&m_def, Z_DEFAULT_COMPRESSION) == Z_OK;
        m_inflateOk = inflateInit(&m_inf) == Z_OK;
    }
    ~ZStreams()
    {
        if (m_deflateOk)
            deflateEnd(&m_def);
        if (m_inflateOk)
            inflateEnd(&m_inf);
    }
    ZStreams(const ZStreams&) = delete;
    ZStreams& operator=(const ZStreams&) = delete;

    z_stream* Deflater() { return m_deflateOk && deflateReset(&m_def) == Z_OK ? &m_def : nullptr; }
    z_stream* Inflater() { return m_inflateOk && inflateReset(&m_inf) == Z_OK ? &m_inf : nullptr; }

private:
    z_stream m_def{};
    z_stream m_inf{};
    bool m_deflateOk = false;
    bool m_inflateOk = false;
};

ZStreams& Streams()
{
    thread_local ZStreams streams;
    return streams;
}

std::size_t KeySpan(std::size_t n, std::string_view key)
{
    return std::min({n, key.size(), PortDataBody::kKeyBytes});
}

} // namespace

void PortDataBody::Scramble(std::uint8_t* bytes, std::size_t n, std::string_view key)
{
    const std::size_t k = KeySpan(n, key);
    for (std::size_t i = 0; i < k; ++i)
        bytes[i] = static_cast<std::uint8_t>(bytes[i] + static_cast<std::uint8_t>(key[i]));
}

void PortDataBody::Unscramble(std::uint8_t* bytes, std::size_t n, std::string_view key)
{
    const std::size_t k = KeySpan(n, key);
    for (std::size_t i = 0; i < k; ++i)
        bytes[i] = static_cast<std::uint8_t>(bytes[i] - static_cast<std::uint8_t>(key[i]));
}

bool PortDataBody::Deflate(const void* data, std::size_t n, std::size_t limit, std::string& out)
{
    out.clear();
    if (n > UINT_MAX || limit > UINT_MAX)
        return false;
    z_stream* z = Streams().Deflater();
    if (z == nullptr)
        return false;
    out.resize(limit);
    z->next_in = const_cast<Bytef*>(static_cast<const Bytef*>(data));
    z->avail_in = static_cast<uInt>(n);
    z->next_out = reinterpret_cast<Bytef*>(out.data());
    z->avail_out = static_cast<uInt>(limit);
    if (deflate(z, Z_FINISH) != Z_STREAM_END) {
        out.clear();
        return false;
    }
    out.resize(z->total_out);
    return true;
}

int PortDataBody::Inflate(const void* data, std::size_t n, std::size_t limit, std::string& out)
{
    out.clear();
    if (n > UINT_MAX || limit > UINT_MAX)
        return Z_BUF_ERROR;
    z_stream* z = Streams().Inflater();
    if (z == nullptr)
        return Z_MEM_ERROR;
    // Grow towards the limit as output appears: a stated raw length is not trusted up front.
    std::size_t size = std::min(limit, std::max<std::size_t>(n * 4, 4096));
    out.resize(size);
    z->next_in = const_cast<Bytef*>(static_cast<const Bytef*>(data));
    z->avail_in = static_cast<uInt>(n);
    z->next_out = reinterpret_cast<Bytef*>(out.data());
    z->avail_out = static_cast<uInt>(size);
    for (;;) {
        const int rc = inflate(z, Z_FINISH);
        if (rc == Z_STREAM_END) {
            out.resize(z->total_out);
            return Z_OK;
        }
        if (rc == Z_BUF_ERROR && z->avail_out == 0 && z->avail_in > 0 && size < limit) {
            const std::size_t used = z->total_out;
            size = std::min(limit, size * 2);
            out.resize(size);
            z->next_out = reinterpret_cast<Bytef*>(out.data() + used);
            z->avail_out = static_cast<uInt>(size - used);
            continue;
        }
        if (rc == Z_OK && z->avail_out == 0 && size < limit) {
            const std::size_t used = z->total_out;
            size = std::min(limit, size * 2);
            out.resize(size);
            z->next_out = reinterpret_cast<Bytef*>(out.data() + used);
            z->avail_out = static_cast<uInt>(size - used);
            continue;
        }
        out.clear();
        // A stream that needs more input than it has is damaged, as uncompress() says.
        if (rc == Z_BUF_ERROR && z->avail_out != 0)
            return Z_DATA_ERROR;
        return rc == Z_OK ? Z_BUF_ERROR : rc;
    }
}

bool PortDataBody::Write(qvwire::CBinArchive& ar, const void* data, std::int32_t n,
                         std::int32_t threshold, std::string_view key)
{
    if (n > 0 && threshold > 0 && n > threshold) {
        std::string packed;
        if (Deflate(data, static_cast<std::size_t>(n), static_cast<std::size_t>(n) + kPackRoom,
                    packed)) {
            auto* p = reinterpret_cast<std::uint8_t*>(packed.data());
            Scramble(p, packed.size(), key);
            ar.WriteInt32(1);
            ar.WriteInt32(n);
            ar.WriteInt32(static_cast<std::int32_t>(packed.size()));
            ar.WriteRaw(packed.data(), static_cast<int>(packed.size()));
            return true;
        }
    }
    ar.WriteInt32(0);
    ar.WriteInt32(n);
    ar.WriteInt32(n);
    if (n > 0)
        ar.WriteRaw(data, n);
    return false;
}

} // namespace qvporthub
