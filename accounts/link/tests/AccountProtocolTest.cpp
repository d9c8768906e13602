// The bodies of the account commands, against the fake server's own codec.
#include "accounts/link/AccountProtocol.h"
#include "accounts/link/UserAdminBlock.h"
#include "common/wire/SealedJsonBlock.h"
#include "testpeers/FakeAccountServer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

using namespace qvaccounts;
using qvpeers::CFakeAccountServer;

namespace {

// Checks the account command bodies from both sides: what this library packs is compared with
// exact bytes or read back, and what the fake server packs is given to the parsers. The
// AccountProtocol tests cover the JSON requests with their sealed block and the zlib-packed user
// administration bodies. The UserAdminBlock tests cover the plain blocks that travel inside those
// packed bodies. Both groups also feed damaged lengths, counts or streams to the parsers, which
// have to refuse them. No socket is opened, and the tests share just the two constants here.
const TAddends kAddends = qvwire::kUserAdminAddendsDefault;
const std::string kKey(qvwire::kAccountPayloadKeyDefault);

// Writes each word as four bytes, lowest first, whatever the byte order of the machine: Le({0,
// 48}) gives 00 00 00 00 30 00 00 00.
std::vector<std::uint8_t> Le(std::initializer_list<std::uint32_t> words)
{
    std::vector<std::uint8_t> out;
    for (std::uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
    return out;
}

TEST(AccountProtocol, RequestJsonIsCompactSortedAndEndsWithALineFeed)
{
    // The first argument turns into the number under uoflg and is sorted in with the other fields.
    // In the second case upsw is passed first but comes out last, because the order is by key:
    // uname, uoflg, upsw.
    EXPECT_EQ(AccountRequestJson(1, {{"uname", "abc"}}), "{\"uname\":\"abc\",\"uoflg\":1}\n");
    // GBK bytes pass unchanged; quotes are escaped.
    EXPECT_EQ(AccountRequestJson(3, {{"upsw", "a\"b"}, {"uname", "用户"}}),
              "{\"uname\":\"用户\",\"uoflg\":3,\"upsw\":\"a\\\"b\"}\n");
}

TEST(AccountProtocol, RequestBodyHoldsZeroLengthAndTheSealedBlock)
{
    const std::string json = AccountRequestJson(1, {{"uname", "abc"}});
    const auto body = AccountRequestBody(json, kKey);
    ASSERT_TRUE(body);
    // 4 + 26 + 2 bytes fill two blocks exactly: a whole pad block follows.
    ASSERT_EQ(body->size(), 8u + 48u);
    // The sealed length covers the padding too, so it is 48 and not the 26 characters of the JSON.
    EXPECT_EQ(std::vector<std::uint8_t>(body->begin(), body->begin() + 8), Le({0, 48}));
    std::string opened;
    EXPECT_EQ(qvwire::SealedJsonBlock::Open(body->data() + 8, 48, kKey, opened), 0);
    EXPECT_EQ(opened, json);
}

TEST(AccountProtocol, SealedBlocksUnder16BytesAreRefused)
{
    // Starts out non-empty, so the last check proves that a refusal clears the output and leaves
    // no earlier text for the caller.
    std::string json = "x";
    const std::uint8_t fifteen[15] = {};
    EXPECT_EQ(qvwire::DecodeAccountPayload(fifteen, 0, kKey, json), -92);
    EXPECT_EQ(qvwire::DecodeAccountPayload(fifteen, sizeof fifteen, kKey, json), -92);
    EXPECT_TRUE(json.empty());
}

TEST(AccountProtocol, AccountReplyWithAndWithoutPayload)
{
    // These bytes need not be openable: ParseAccountReply hands the sealed part on as it came, and
    // opening it is a separate step.
    const std::vector<std::uint8_t> sealed(48, 0xAB);
    const auto with = CFakeAccountServer::AccountReplyBody(7, "原因", &sealed);
    TAccountReply r;
    ASSERT_TRUE(ParseAccountReply(with.data(), static_cast<int>(with.size()), r));
    EXPECT_EQ(r.result, 7);
    EXPECT_EQ(r.reason, "原因");
    EXPECT_TRUE(r.hasPayload);
    EXPECT_EQ(r.sealed, sealed);

    // Parsed into the same r on purpose: the 48 bytes and the flag of the first reply must be gone
    // afterwards.
    const auto without = CFakeAccountServer::AccountReplyBody(0, "", nullptr);
    ASSERT_TRUE(ParseAccountReply(without.data(), static_cast<int>(without.size()), r));
    EXPECT_FALSE(r.hasPayload);
    EXPECT_TRUE(r.sealed.empty());
}

TEST(AccountProtocol, AccountReplyLengthsPastTheBodyAreDropped)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> body;
    };
    // The words are result, reason length, has-payload flag, a zero, then n, the length of the
    // sealed bytes. In the first case n claims 100 bytes where 8 follow. 0xFFFFFFF0 is -16 when
    // read as signed, and 0x7FFFFFFF would overflow a signed sum of offset and length. The empty
    // case may also pass a null data pointer with size 0.
    const std::vector<Case> cases = {
        {"n past the end", Le({0, 0, 1, 0, 100, 1, 2})},
        {"n negative", Le({0, 0, 1, 0, 0xFFFFFFF0u})},
        {"n of 2^31-1", Le({0, 0, 1, 0, 0x7FFFFFFFu})},
        {"reason past the end", Le({0, 0x7FFFFFFFu, 0})},
        {"cut before has-payload", Le({0, 0})},
        {"empty", {}},
    };
    for (const auto& c : cases) {
        TAccountReply r;
        EXPECT_FALSE(ParseAccountReply(c.body.data(), static_cast<int>(c.body.size()), r)) << c.name;
    }
}

TEST(AccountProtocol, UserAdminBodiesRoundTripWithTheServer)
{
    CFakeAccountServer fake;
    const std::string block = CFakeAccountServer::ListBlock({{"u1", "d", 20240101, 5, 3, "x", "y"}});
    const auto fromServer = fake.PackAdmin(block);
    const auto unpacked = UnpackUserAdmin(fromServer.data(), static_cast<int>(fromServer.size()), kAddends);
    ASSERT_TRUE(unpacked);
    EXPECT_EQ(*unpacked, block);

    // Ours: raw length, packed length, and the first 8 bytes raised by the addends.
    const auto ours = PackUserAdmin(block, kAddends);
    ASSERT_TRUE(ours);
    // The reference stream is made with zlib directly. len goes into compress() as the room
    // available and comes back as the bytes used, hence the resize. Comparing byte for byte holds
    // as long as PackUserAdmin compresses with the same settings as compress().
    std::vector<std::uint8_t> plain(compressBound(block.size()));
    uLongf len = plain.size();
    ASSERT_EQ(compress(plain.data(), &len, reinterpret_cast<const Bytef*>(block.data()), block.size()), Z_OK);
    plain.resize(len);
    ASSERT_EQ(ours->size(), 8 + len);
    EXPECT_EQ(std::vector<std::uint8_t>(ours->begin(), ours->begin() + 8),
              Le({static_cast<std::uint32_t>(block.size()), static_cast<std::uint32_t>(len)}));
    // The sum is cut back to one byte, so a raised value wraps past 255: 0xFF plus 1 gives 0x00.
    // From the ninth byte on the stream is unchanged.
    for (std::size_t i = 0; i < len; ++i)
        EXPECT_EQ((*ours)[8 + i], static_cast<std::uint8_t>(plain[i] + (i < 8 ? kAddends[i] : 0))) << i;
}

TEST(AccountProtocol, PackedLengthOfEightIsNotScrambled)
{
    // compress() of nothing is exactly 8 bytes.
    const auto body = PackUserAdmin("", kAddends);
    ASSERT_TRUE(body);
    ASSERT_EQ(body->size(), 16u);
    // 0x78 is the usual first byte of a zlib stream, seen here without its addend. The reader has
    // to make the same exception at this length, or the round trip below would fail.
    EXPECT_EQ((*body)[8], 0x78);
    const auto back = UnpackUserAdmin(body->data(), 16, kAddends);
    ASSERT_TRUE(back);
    // An empty block is a valid result, distinct from the missing result that reports a bad body.
    EXPECT_TRUE(back->empty());
}

TEST(AccountProtocol, BadUserAdminBodiesAreDropped)
{
    CFakeAccountServer fake;
    const auto good = fake.PackAdmin(std::string(100, 'a'));
    // Each helper copies the good body and overwrites one length word, bytes 0 to 3 here and 4 to
    // 7 in withPacked, so a case differs from a valid body in a single field.
    auto withRaw = [&](std::uint32_t raw) {
        auto b = good;
        for (int i = 0; i < 4; ++i)
            b[i] = static_cast<std::uint8_t>(raw >> (8 * i));
        return b;
    };
    auto withPacked = [&](std::uint32_t packed) {
        auto b = good;
        for (int i = 0; i < 4; ++i)
            b[4 + i] = static_cast<std::uint8_t>(packed >> (8 * i));
        return b;
    };
    auto scrambledWrong = good;
    // Once the addend is taken off, the stream's first byte is 64 away from 0x78, and zlib's
    // header check rejects it.
    scrambledWrong[8] ^= 0x40;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> body;
    };
    // 7 bytes is one short of the two length words. A raw length of 10 is less than the 100 bytes
    // the stream inflates to. A packed length equal to the whole body is 8 too many, since the
    // length words are part of that size.
    const std::vector<Case> cases = {
        {"7 bytes", std::vector<std::uint8_t>(good.begin(), good.begin() + 7)},
        {"raw 0x7FFFFFFF", withRaw(0x7FFFFFFFu)},
        {"raw negative", withRaw(0xFFFFFFFFu)},
        {"raw too small for the data", withRaw(10)},
        {"packed past the body", withPacked(static_cast<std::uint32_t>(good.size()))},
        {"packed negative", withPacked(0x80000000u)},
        {"damaged stream", scrambledWrong},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(UnpackUserAdmin(c.body.data(), static_cast<int>(c.body.size()), kAddends)) << c.name;
    // The untouched body passes, so the refusals above come from the changed bytes.
    EXPECT_TRUE(UnpackUserAdmin(good.data(), static_cast<int>(good.size()), kAddends));
}

TEST(UserAdminBlock, RequestBlocksAsTheServerReadsThem)
{
    CUser u{"Bob", "desc", 1, 2, 3, "e1", "e2"};
    const std::string list = UserAdminRequestBlock(0x11223344u, "admin", "pw");
    // One word, 28 zero bytes, "admin" and "pw" each behind a 4-byte length, and a closing word:
    // 51 bytes.
    EXPECT_EQ(list.size(), 4u + 28 + 9 + 6 + 4);
    EXPECT_EQ(list.substr(0, 4), std::string("\x44\x33\x22\x11", 4));
    EXPECT_EQ(list.substr(4, 28), std::string(28, '\0'));

    const std::string modify = UserAdminRequestBlock(1, "admin", "pw", &u);
    // With the same name and password the part before the user is again 51 bytes long, so the
    // list's size marks where the user's fields begin.
    const std::string tail = modify.substr(list.size());
    std::string expected;
    // Sizes are passed explicitly because the literals contain zero bytes, which would otherwise
    // end them. Of the user's numbers 1, 2 and 3 just the 3 is written, between the description
    // and the extras.
    for (const std::string& s : {std::string("\3\0\0\0Bob", 7), std::string("\4\0\0\0desc", 8),
                                 std::string("\3\0\0\0", 4), std::string("\2\0\0\0e1", 6),
                                 std::string("\2\0\0\0e2", 6), std::string(12, '\0')})
        expected += s;
    EXPECT_EQ(tail, expected);
}

TEST(UserAdminBlock, ListAndModifyReplies)
{
    // The second user has empty strings and zeros throughout, so its row shows that empty fields
    // still keep their place.
    const std::vector<qvpeers::FakeAccountUser> users = {{"alice", "A", 20200101, 9, 3, "x1", "x2"},
                                                         {"bob", "", 0, 0, 0, "", ""}};
    const auto list = ParseUserListBlock(CFakeAccountServer::ListBlock(users));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].m_strName, "alice");
    EXPECT_EQ((*list)[0].m_nRegDate, 20200101);
    EXPECT_EQ((*list)[0].m_nKept, 9);
    EXPECT_EQ((*list)[0].m_nRights, 3);
    EXPECT_EQ((*list)[0].m_strExtra2, "x2");
    EXPECT_EQ((*list)[1].m_strName, "bob");

    const auto mod = ParseModifyBlock(CFakeAccountServer::ModifyBlock(4, users[0]));
    ASSERT_TRUE(mod);
    EXPECT_EQ(mod->error, 4);
    EXPECT_EQ(mod->user.m_strDesc, "A");
    EXPECT_EQ(mod->user.m_strExtra1, "x1");
}

TEST(UserAdminBlock, RowCountsBeyondTheBytesAreDropped)
{
    // The row count sits in bytes 36 to 39, and the block holds one real row. A count of 2 is the
    // nearest wrong value; those from 0x80000000 up are negative when read as signed.
    auto withCount = [](std::uint32_t count) {
        std::string b = CFakeAccountServer::ListBlock({{"a", "", 0, 0, 0, "", ""}});
        for (int i = 0; i < 4; ++i)
            b[36 + i] = static_cast<char>(count >> (8 * i));
        return b;
    };
    EXPECT_TRUE(ParseUserListBlock(withCount(1)));
    for (std::uint32_t count : {0x80000000u, 0x7FFFFFFFu, 2u, 0xFFFFFFFFu})
        EXPECT_FALSE(ParseUserListBlock(withCount(count))) << count;
    // 20 bytes end before the count word is reached.
    EXPECT_FALSE(ParseUserListBlock(std::string(20, '\0')));
    EXPECT_FALSE(ParseModifyBlock(std::string(40, '\0')));
}

TEST(UserAdminBlock, FindByNameIgnoresLetterCase)
{
    CUserList list;
    list.Append(std::make_unique<CUser>(CUser{"Alice", "", 0, 0, 0, "", ""}));
    list.Append(std::make_unique<CUser>(CUser{"alice", "second", 0, 0, 0, "", ""}));
    // Both entries match "ALICE" when case is ignored; the one appended first is returned.
    EXPECT_EQ(list.FindByName("ALICE"), list.At(0));
    EXPECT_EQ(list.FindByName("bob"), nullptr);
    list.FreeAll();
    EXPECT_EQ(list.Count(), 0u);
}

} // namespace
