// Decodes tag values and value records from arbitrary bytes. Whenever a decode succeeds,
// encoding it and decoding that again must give the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "common/wire/BinArchive.h"
#include "common/wire/TagValue.h"

using namespace qvwire;

namespace {

template <class T>
std::string Encode(T& value, int capacity)
{
    CBinArchive out(capacity);
    value.Serialize(out);
    if (out.HasOverflow())
        std::abort();
    return std::string(out.Payload());
}

template <class T>
void CheckStable(T& decoded, int consumed)
{
    const std::string once = Encode(decoded, consumed + 64);
    // Version fields and presence bytes are rewritten, never lengths: same size as read.
    if (static_cast<int>(once.size()) != consumed)
        std::abort();
    CBinArchive in(CBinArchive::kLoad, once.data(), static_cast<int>(once.size()));
    T again;
    again.Serialize(in);
    if (in.HasReadFailure() || in.Remaining() != 0)
        std::abort();
    if (Encode(again, consumed + 64) != once)
        std::abort();
}

template <class T>
void DecodeOne(const std::uint8_t* data, std::size_t size)
{
    CBinArchive in(CBinArchive::kLoad, data, static_cast<int>(size));
    T record;
    record.Serialize(in);
    if (!in.HasReadFailure())
        CheckStable(record, in.Position());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0 || size > (1u << 20))
        return 0;
    const std::uint8_t selector = data[0];
    ++data;
    --size;
    switch (selector % 8) {
    case 0: DecodeOne<TTagDataBlock>(data, size); return 0;
    case 1: DecodeOne<TTagSoeValue>(data, size); return 0;
    case 2: DecodeOne<TQVValueWrite>(data, size); return 0;
    case 3: DecodeOne<TAppEvent>(data, size); return 0;
    case 4: DecodeOne<TBoxEventMsg>(data, size); return 0;
    case 5: {
        // The stream reader of app events must agree with the archive reader.
        std::istringstream stream(std::string(reinterpret_cast<const char*>(data), size));
        TAppEvent fromStream;
        const bool ok = fromStream.ReadFrom(stream);
        CBinArchive in(CBinArchive::kLoad, data, static_cast<int>(size));
        TAppEvent fromArchive;
        fromArchive.Serialize(in);
        if (ok != !in.HasReadFailure() || (ok && !(fromStream == fromArchive)))
            std::abort();
        return 0;
    }
    default: break;
    }
    // A list of tag values, read the way the real-time handlers do: stop at the first failure.
    CBinArchive in(CBinArchive::kLoad, data, static_cast<int>(size));
    while (in.Remaining() > 0) {
        const int start = in.Position();
        TTagValue value;
        value.Serialize(in);
        if (in.HasReadFailure())
            break;
        CheckStable(value, in.Position() - start);
        TTagValue copy(value);
        if (Encode(copy, in.Position() - start + 64) != Encode(value, in.Position() - start + 64))
            std::abort();
    }
    return 0;
}
