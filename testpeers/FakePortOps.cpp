#include "testpeers/FakePortOps.h"

#include "common/wire/BinArchive.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace qvpeers {

namespace {

constexpr std::int32_t kPackAbove = 64;
constexpr std::int32_t kDataOffset = 3;
constexpr std::int32_t kMultiSessionData = 43;
constexpr std::size_t kMaxRaw = 0x3000000;

void AddKey(std::vector<std::uint8_t>& bytes, const std::string& key, int sign)
{
    const std::size_t k = std::min({bytes.size(), key.size(), std::size_t{16}});
    for (std::size_t i = 0; i < k; ++i)
        bytes[i] = static_cast<std::uint8_t>(bytes[i] + sign * static_cast<std::uint8_t>(key[i]));
}

bool IsDataSub(std::int32_t sub)
{
    return sub >= 0 && sub < 80 && sub % 10 == kDataOffset;
}

// Reads a PortDataBody at the archive's cursor into op.
void ReadData(qvwire::CBinArchive& in, const std::string& key, FakePortOp& op)
{
    op.hasData = true;
    in.ReadInt32(op.packed);
    in.ReadInt32(op.rawLength);
    in.ReadInt32(op.storedLength);
    if (in.HasReadFailure() || op.storedLength < 0 || op.storedLength > in.Remaining())
        return;
    std::vector<std::uint8_t> stored(static_cast<std::size_t>(op.storedLength));
    in.ReadRaw(stored.data(), op.storedLength);
    if (op.packed == 0) {
        op.data = std::move(stored);
        op.dataOk = true;
        return;
    }
    if (op.rawLength <= 0 || static_cast<std::size_t>(op.rawLength) > kMaxRaw)
        return;
    AddKey(stored, key, -1);
    // libdeflate's one-shot inflater, one per thread: a gateway side answering a stream of
    // packed chunks would otherwise spend most of its time in zlib's.
    struct Free {
        void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
    };
    thread_local std::unique_ptr<libdeflate_decompressor, Free> inflater(libdeflate_alloc_decompressor());
    if (!inflater)
        return;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(op.rawLength) + 64);
    std::size_t outLen = 0;
    if (libdeflate_zlib_decompress(inflater.get(), stored.data(), stored.size(), out.data(), out.size(), &outLen) !=
        LIBDEFLATE_SUCCESS)
        return;
    out.resize(outLen);
    op.data = std::move(out);
    op.dataOk = true;
}

// libdeflate's one-shot compressor at level 1, one per thread: a gateway packs fast, and
// any zlib inflater reads the stream.
bool Compress(const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out)
{
    struct Free {
        void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
    };
    thread_local std::unique_ptr<libdeflate_compressor, Free> c(libdeflate_alloc_compressor(1));
    if (!c)
        return false;
    out.resize(libdeflate_zlib_compress_bound(c.get(), in.size()));
    const std::size_t n = libdeflate_zlib_compress(c.get(), in.data(), in.size(), out.data(), out.size());
    out.resize(n);
    return n > 0;
}

// A zlib stream with `front` in front of its data: a stored block, then the stream's own
// deflate blocks (they start on a byte boundary), then the combined checksum.
bool SpliceFront(const std::uint8_t* z, std::size_t n, const std::uint8_t* front, std::size_t frontLen,
                 std::size_t rawLen, std::vector<std::uint8_t>& out)
{
    if (n < 6 || frontLen > 0xFFFF || (z[1] & 0x20) != 0 || (z[0] & 0x0F) != 8 || ((z[0] << 8) | z[1]) % 31 != 0)
        return false;
    const uLong tail = (uLong{z[n - 4]} << 24) | (uLong{z[n - 3]} << 16) | (uLong{z[n - 2]} << 8) | z[n - 1];
    const uLong sum = adler32_combine(adler32(1, front, static_cast<uInt>(frontLen)), tail,
                                      static_cast<z_off_t>(rawLen));
    out.assign(z, z + 2);
    const auto len = static_cast<std::uint16_t>(frontLen);
    for (std::uint8_t b : {std::uint8_t{0}, std::uint8_t(len), std::uint8_t(len >> 8), std::uint8_t(~len),
                           std::uint8_t(~len >> 8)})
        out.push_back(b);
    out.insert(out.end(), front, front + frontLen);
    out.insert(out.end(), z + 2, z + n - 4);
    for (int shift : {24, 16, 8, 0})
        out.push_back(static_cast<std::uint8_t>(sum >> shift));
    return true;
}

} // namespace

bool EchoPortDataAsIs(const std::vector<std::uint8_t>& body, const std::string& key, std::int32_t replySub,
                      std::vector<std::uint8_t>& reply, std::size_t& rawBytes)
{
    if (body.size() > INT_MAX)
        return false;
    qvwire::CBinArchive in(qvwire::CBinArchive::kLoad, body.data(), static_cast<int>(body.size()));
    std::string sn;
    std::uint8_t guid[16];
    std::int32_t sub = 0;
    in.ReadStdString(sn);
    in.ReadRaw(guid, 16);
    in.ReadInt32(sub);
    if (in.HasReadFailure() || !IsDataSub(sub))
        return false;
    std::int32_t head[4] = {};
    if (sub == kMultiSessionData) {
        for (std::int32_t& v : head)
            in.ReadInt32(v);
        if (head[1] != 0)
            return false;  // a session close is acknowledged without data
    }
    const int dataAt = in.Position();
    std::int32_t packed = 0, raw = 0, stored = 0;
    in.ReadInt32(packed);
    in.ReadInt32(raw);
    in.ReadInt32(stored);
    if (in.HasReadFailure() || raw < 0 || stored < 0 || stored > in.Remaining())
        return false;
    qvwire::CBinArchive out(static_cast<int>(body.size()) + 96);
    out.WriteString(sn);
    out.WriteRaw(guid, 16);
    out.WriteInt32(replySub != 0 ? replySub : sub);
    out.WriteInt32(0);
    out.WriteString("OK");
    if (sub != kMultiSessionData) {
        out.WriteRaw(body.data() + dataAt, static_cast<int>(body.size()) - dataAt);
    } else {
        qvwire::CBinArchive h(32);
        h.WriteInt32(head[0]);
        for (int i = 0; i < 3; ++i)
            h.WriteInt32(0);
        const std::uint8_t* data = body.data() + in.Position();
        std::vector<std::uint8_t> joined;
        if (packed == 0) {
            joined.assign(h.Buffer(), h.Buffer() + h.Length());
            joined.insert(joined.end(), data, data + stored);
        } else {
            std::vector<std::uint8_t> z(data, data + stored);
            AddKey(z, key, -1);
            if (!SpliceFront(z.data(), z.size(), h.Buffer(), static_cast<std::size_t>(h.Length()),
                             static_cast<std::size_t>(raw), joined))
                return false;
            AddKey(joined, key, +1);
        }
        out.WriteInt32(packed);
        out.WriteInt32(raw + h.Length());
        out.WriteInt32(static_cast<std::int32_t>(joined.size()));
        out.WriteRaw(joined.data(), static_cast<int>(joined.size()));
    }
    if (out.HasOverflow())
        return false;
    rawBytes = static_cast<std::size_t>(raw);
    reply.assign(out.Buffer(), out.Buffer() + out.Length());
    return true;
}

bool ReadFakePortOp(const std::vector<std::uint8_t>& p, const std::string& key, FakePortOp& op)
{
    if (p.size() > INT_MAX)
        return false;
    qvwire::CBinArchive in(qvwire::CBinArchive::kLoad, p.data(), static_cast<int>(p.size()));
    in.ReadString(op.sn);
    in.ReadRaw(op.guid.data(), 16);
    in.ReadInt32(op.subCommand);
    if (in.HasReadFailure())
        return false;
    op.values.assign(p.begin() + in.Position(), p.end());
    if (IsDataSub(op.subCommand)) {
        if (op.subCommand == kMultiSessionData) {
            std::int32_t zero = 0;
            in.ReadInt32(op.sessionUid);
            in.ReadInt32(op.closeFlag);
            in.ReadInt32(zero);
            in.ReadInt32(zero);
        }
        ReadData(in, key, op);
    }
    return true;
}

std::vector<std::uint8_t> FakePortReplyBody(const FakePortReply& reply, const std::string& key)
{
    std::int32_t packed = 0;
    std::vector<std::uint8_t> stored = reply.data;
    const auto raw = static_cast<std::int32_t>(reply.data.size());
    if (reply.packLarge && raw > kPackAbove) {
        std::vector<std::uint8_t> z;
        // Data that does not shrink goes raw, as the port-mapping program sends it.
        if (Compress(reply.data, z) && z.size() < reply.data.size()) {
            AddKey(z, key, +1);
            stored = std::move(z);
            packed = 1;
        }
    }
    qvwire::CBinArchive ar(static_cast<int>(256 + reply.sn.size() + reply.text.size() + stored.size()));
    ar.WriteString(reply.sn);
    ar.WriteRaw(reply.guid.data(), 16);
    ar.WriteInt32(reply.subCommand);
    ar.WriteInt32(reply.code);
    ar.WriteString(reply.text);
    ar.WriteInt32(packed);
    ar.WriteInt32(raw);
    ar.WriteInt32(static_cast<std::int32_t>(stored.size()));
    ar.WriteRaw(stored.data(), static_cast<int>(stored.size()));
    const auto p = ar.Payload();
    return std::vector<std::uint8_t>(p.begin(), p.end());
}

bool DefaultFakePortReply(const FakePortOp& op, FakePortReply& r)
{
    r.sn = op.sn;
    r.guid = op.guid;
    r.subCommand = op.subCommand;
    r.text = "OK";
    // The echo goes as the data came: what the program did not pack will not shrink.
    r.packLarge = op.packed != 0;
    if (!op.hasData)
        return true;
    if (!op.dataOk)
        return false; // a gateway answers nothing to data it cannot read
    if (op.subCommand == kMultiSessionData) {
        // A session close is acknowledged without data.
        if (op.closeFlag != 0)
            return true;
        qvwire::CBinArchive head(64);
        for (std::int32_t v : {op.sessionUid, 0, 0, 0})
            head.WriteInt32(v);
        r.data.assign(head.Buffer(), head.Buffer() + head.Length());
    }
    r.data.insert(r.data.end(), op.data.begin(), op.data.end());
    return true;
}

} // namespace qvpeers
