// The fake gateway's echo that keeps a packed body packed, read back with zlib's own
// inflater: the multi-session head must sit in front of the data under a valid checksum.
#include "testpeers/FakePortOps.h"

#include "common/wire/BinArchive.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace qvpeers {
namespace {

const std::string kKey = "0123456789ABCDEF";

std::vector<std::uint8_t> Scrambled(std::vector<std::uint8_t> z, int sign)
{
    for (std::size_t i = 0; i < std::min<std::size_t>(16, z.size()); ++i)
        z[i] = static_cast<std::uint8_t>(z[i] + sign * static_cast<std::uint8_t>(kKey[i]));
    return z;
}

std::vector<std::uint8_t> Request(std::int32_t sub, std::int32_t closeFlag, const std::vector<std::uint8_t>& data,
                                  bool packed)
{
    std::vector<std::uint8_t> stored = data;
    if (packed) {
        uLongf n = compressBound(static_cast<uLong>(data.size()));
        stored.resize(n);
        EXPECT_EQ(compress(stored.data(), &n, data.data(), static_cast<uLong>(data.size())), Z_OK);
        stored.resize(n);
        stored = Scrambled(stored, +1);
    }
    qvwire::CBinArchive ar(static_cast<int>(stored.size()) + 128);
    ar.WriteString("SN01");
    const std::uint8_t guid[16] = {1, 2, 3};
    ar.WriteRaw(guid, 16);
    ar.WriteInt32(sub);
    if (sub == 43)
        for (std::int32_t v : {7, closeFlag, 0, 0})
            ar.WriteInt32(v);
    ar.WriteInt32(packed ? 1 : 0);
    ar.WriteInt32(static_cast<std::int32_t>(data.size()));
    ar.WriteInt32(static_cast<std::int32_t>(stored.size()));
    ar.WriteRaw(stored.data(), static_cast<int>(stored.size()));
    return std::vector<std::uint8_t>(ar.Buffer(), ar.Buffer() + ar.Length());
}

// The reply's sub-command and data, unpacked with zlib.
std::vector<std::uint8_t> ReplyData(const std::vector<std::uint8_t>& reply, std::int32_t& sub)
{
    qvwire::CBinArchive in(qvwire::CBinArchive::kLoad, reply.data(), static_cast<int>(reply.size()));
    std::string sn, text;
    std::uint8_t guid[16];
    std::int32_t code = -1, packed = 0, raw = 0, stored = 0;
    in.ReadStdString(sn);
    in.ReadRaw(guid, 16);
    in.ReadInt32(sub);
    in.ReadInt32(code);
    in.ReadStdString(text);
    in.ReadInt32(packed);
    in.ReadInt32(raw);
    in.ReadInt32(stored);
    EXPECT_FALSE(in.HasReadFailure());
    EXPECT_EQ(sn, "SN01");
    EXPECT_EQ(code, 0);
    EXPECT_EQ(text, "OK");
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stored));
    in.ReadRaw(bytes.data(), stored);
    EXPECT_EQ(in.Remaining(), 0);
    if (packed == 0)
        return bytes;
    bytes = Scrambled(bytes, -1);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(raw));
    uLongf n = static_cast<uLongf>(out.size());
    EXPECT_EQ(uncompress(out.data(), &n, bytes.data(), static_cast<uLong>(bytes.size())), Z_OK);
    EXPECT_EQ(n, out.size());
    return out;
}

TEST(FakePortOps, EchoAsIsKeepsTheDataAndPutsTheSessionHeadInFront)
{
    std::vector<std::uint8_t> data;
    for (int i = 0; data.size() < 70000; ++i)
        for (char c : std::string("read DB1.DBW") + std::to_string(i % 97) + " ok\n")
            data.push_back(static_cast<std::uint8_t>(c));
    const std::vector<std::uint8_t> head = {7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<std::uint8_t> withHead = head;
    withHead.insert(withHead.end(), data.begin(), data.end());
    struct Case {
        std::int32_t sub, replySub;
        bool packed;
        std::int32_t wantSub;
        const std::vector<std::uint8_t>& want;
    } cases[] = {
        {13, 0, true, 13, data},      {13, 73, true, 73, data},     {13, 0, false, 13, data},
        {43, 0, true, 43, withHead},  {43, 0, false, 43, withHead},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> reply;
        std::size_t raw = 0;
        ASSERT_TRUE(EchoPortDataAsIs(Request(c.sub, 0, data, c.packed), kKey, c.replySub, reply, raw)) << c.sub;
        EXPECT_EQ(raw, data.size());
        std::int32_t sub = 0;
        EXPECT_EQ(ReplyData(reply, sub), c.want) << c.sub << " packed " << c.packed;
        EXPECT_EQ(sub, c.wantSub);
    }
    // Not echoed as is: a session close, an open request, a cut body.
    std::vector<std::uint8_t> reply;
    std::size_t raw = 0;
    EXPECT_FALSE(EchoPortDataAsIs(Request(43, 1, data, true), kKey, 0, reply, raw));
    EXPECT_FALSE(EchoPortDataAsIs(Request(11, 0, data, true), kKey, 0, reply, raw));
    auto cut = Request(43, 0, data, true);
    cut.resize(cut.size() / 2);
    EXPECT_FALSE(EchoPortDataAsIs(cut, kKey, 0, reply, raw));
}

} // namespace
} // namespace qvpeers
