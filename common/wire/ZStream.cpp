#include "common/wire/ZStream.h"

#include <libdeflate.h>
#include <zlib.h>
#if defined(QV_DEFLATE_ISAL)
#include <isa-l/igzip_lib.h>
#endif

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>

namespace qvwire {

namespace {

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

ZStreams& ThreadStreams()
{
    thread_local ZStreams streams;
    return streams;
}

// Level 1: measured on 7 KiB chunks of text it packs twice as fast as level 6 for a
// quarter more bytes (ratio 0.25 against 0.22), which a link carries faster than it packs.
constexpr int kChunkLevel = 1;

#if defined(QV_DEFLATE_ISAL)
// From this size on ISA-L's level 1 packs: on 64 KiB of text 1.7 times libdeflate's speed
// for 5 % more bytes, on random data several times. Below it, setting up its tables costs more
// than libdeflate's whole run (a 1 KiB sample packs at half the speed).
constexpr std::size_t kIsalFrom = 4096;

bool IsalDeflate(const void* data, std::size_t n, std::size_t limit, std::string& out)
{
    // The small token buffer (84 KiB per packing thread) packs 64 KiB reads as well as the
    // default's 276 KiB.
    thread_local std::unique_ptr<std::uint8_t[]> levelBuffer(new std::uint8_t[ISAL_DEF_LVL1_SMALL]);
    if (n > UINT32_MAX || limit > UINT32_MAX)
        return false;
    isal_zstream s;
    isal_deflate_stateless_init(&s);
    s.end_of_stream = 1;
    s.flush = NO_FLUSH;
    s.gzip_flag = IGZIP_ZLIB;
    s.level = 1;
    s.level_buf = levelBuffer.get();
    s.level_buf_size = ISAL_DEF_LVL1_SMALL;
    out.resize(limit);
    s.next_in = const_cast<std::uint8_t*>(static_cast<const std::uint8_t*>(data));
    s.avail_in = static_cast<std::uint32_t>(n);
    s.next_out = reinterpret_cast<std::uint8_t*>(out.data());
    s.avail_out = static_cast<std::uint32_t>(limit);
    if (isal_deflate_stateless(&s) != COMP_OK) {
        out.clear();  // STATELESS_OVERFLOW: it did not fit
        return false;
    }
    out.resize(s.total_out);
    return true;
}
#endif

struct CompressorFree {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

libdeflate_compressor* ThreadCompressor()
{
    thread_local std::unique_ptr<libdeflate_compressor, CompressorFree> compressor(
        libdeflate_alloc_compressor(kChunkLevel));
    return compressor.get();
}

} // namespace

bool ZDeflateChunk(const void* data, std::size_t n, std::size_t limit, std::string& out)
{
    out.clear();
#if defined(QV_DEFLATE_ISAL)
    if (n >= kIsalFrom)
        return IsalDeflate(data, n, limit, out);
#endif
    libdeflate_compressor* c = ThreadCompressor();
    if (c == nullptr)
        return false;
    out.resize(limit);
    const std::size_t size = libdeflate_zlib_compress(c, data, n, out.data(), limit);
    out.resize(size);  // 0: it did not fit
    return size > 0;
}

bool ZDeflate(const void* data, std::size_t n, std::size_t limit, std::string& out)
{
    out.clear();
    if (n > UINT_MAX || limit > UINT_MAX)
        return false;
    z_stream* z = ThreadStreams().Deflater();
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

int ZInflate(const void* data, std::size_t n, std::size_t limit, std::string& out)
{
    out.clear();
    if (n > UINT_MAX || limit > UINT_MAX)
        return Z_BUF_ERROR;
    z_stream* z = ThreadStreams().Inflater();
    if (z == nullptr)
        return Z_MEM_ERROR;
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
        const bool outputFull = z->avail_out == 0;
        if ((rc == Z_OK || rc == Z_BUF_ERROR) && outputFull && size < limit) {
            const std::size_t used = z->total_out;
            size = std::min(limit, size * 2);
            out.resize(size);
            z->next_out = reinterpret_cast<Bytef*>(out.data() + used);
            z->avail_out = static_cast<uInt>(size - used);
            continue;
        }
        out.clear();
        if (outputFull && (rc == Z_OK || rc == Z_BUF_ERROR))
            return Z_BUF_ERROR;
        // A stream that needs more input than it has is damaged, as uncompress() says.
        return rc == Z_BUF_ERROR || rc == Z_OK ? Z_DATA_ERROR : rc;
    }
}

} // namespace qvwire
