#include "testpeers/FakePortOps.h"

#include "common/wire/BinArchive.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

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
    uLongf outLen = static_cast<uLongf>(op.rawLength) + 64;
    std::vector<std::uint8_t> out(outLen);
    if (uncompress(out.data(), &outLen, stored.data(), static_cast<uLong>(stored.size())) != Z_OK)
        return;
    out.resize(outLen);
    op.data = std::move(out);
    op.dataOk = true;
}

// Level 1 on one deflate stream per thread: setting a stream up and freeing it per reply
// costs more than packing a few KiB; a gateway packs fast, and any inflater reads it.
bool Compress(const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out)
{
    struct Stream {
        Stream() { ok = deflateInit(&z, Z_BEST_SPEED) == Z_OK; }
        ~Stream()
        {
            if (ok)
                deflateEnd(&z);
        }
        z_stream z{};
        bool ok = false;
    };
    thread_local Stream s;
    if (!s.ok || deflateReset(&s.z) != Z_OK || in.size() > UINT_MAX / 2)
        return false;
    out.resize(compressBound(static_cast<uLong>(in.size())));
    s.z.next_in = const_cast<Bytef*>(in.data());
    s.z.avail_in = static_cast<uInt>(in.size());
    s.z.next_out = out.data();
    s.z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&s.z, Z_FINISH) != Z_STREAM_END)
        return false;
    out.resize(s.z.total_out);
    return true;
}

} // namespace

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
