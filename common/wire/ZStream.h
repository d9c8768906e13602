#pragma once
// zlib on one deflate and one inflate stream per thread, reset per use: small bodies are
// packed on every request, and setting a stream up costs far more than packing them.
// deflateReset keeps the output identical to compress() at the default level.
#include <cstddef>
#include <string>

namespace qvwire {

// compress() of the data into at most limit bytes; false when it does not fit.
bool ZDeflate(const void* data, std::size_t n, std::size_t limit, std::string& out);
// A zlib stream of the whole chunk at level 1 from a one-shot compressor (one per thread):
// ISA-L's for chunks of 4 KiB and more where it is built in, libdeflate's otherwise. Faster
// than zlib's stream, and any zlib inflater reads it. The bytes differ from compress()'s;
// false when it does not fit in limit.
bool ZDeflateChunk(const void* data, std::size_t n, std::size_t limit, std::string& out);
// uncompress() of a whole stream into at most limit bytes, grown as output appears (a
// stated length is not trusted up front): Z_OK, Z_BUF_ERROR when the output would pass the
// limit, Z_DATA_ERROR for a damaged or cut stream, Z_MEM_ERROR.
int ZInflate(const void* data, std::size_t n, std::size_t limit, std::string& out);

} // namespace qvwire
