/*
 * Checks the byte layout of message envelopes and the way from writing to reading, with plain and
 * with extended headers. Request() builds a request holding one message, while Envelope() writes a
 * count and then one record per TKMsg; the bytes go to KMsgEnvelope::Read, and ExpectSame()
 * compares what comes back. Tests that look at or patch raw bytes find the length words through
 * kUnpackedAt and Int32At(). The reader is told by a flag whether the extended header is there, so
 * it has to get the same flag as the writer. Damage ends the reading at that point, and the
 * messages before it are kept.
 */
#include "common/wire/KMsgEnvelope.h"

#include "common/wire/BinArchive.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>

using qvwire::CBinArchive;
using qvwire::KMsgEnvelope;
using qvwire::KMsgReadStatus;
using qvwire::TKMsg;

namespace {

// The seed is fixed and the output of mt19937 is laid down by the C++ standard, so a given size
// and seed give the same bytes on each run. The cast keeps the low 8 bits of each number.
std::string RandomBytes(std::size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(gen());
    return s;
}

// Repeats a short phrase until n bytes are reached and then cuts to exactly n. The cut may split a
// multibyte character, which does no harm because the envelope data is compared as bytes. The
// repetition makes the data compress well, unlike that of RandomBytes().
std::string TextBytes(std::size_t n)
{
    std::string s;
    while (s.size() < n)
        s += "温度 temperature=21.5; ";
    s.resize(n);
    return s;
}

// Writes one request with fixed header values and returns its bytes. The value 9 and the text
// "ext" travel only in the extended form. The code returned by WriteRequest goes to sub if the
// caller wants it: 0 for plain, 1 for extended.
std::string Request(const std::string& data, bool extended, std::uint16_t* sub = nullptr)
{
    CBinArchive ar(0x800000);
    const std::uint16_t code = KMsgEnvelope::WriteRequest(
        ar, "SN1", 0, 9, "ext", 50001, 2, 3, "text", data.data(),
        static_cast<std::int32_t>(data.size()), extended);
    EXPECT_FALSE(ar.HasOverflow());
    if (sub)
        *sub = code;
    // The string takes its own copy, as the archive ends with this function.
    return std::string(ar.Payload());
}

// Copies four bytes out instead of casting the pointer, because the offset need not be aligned for
// an int32. The caller must make sure that pos + 4 does not pass the end. The word is read in the
// byte order of the machine, which matches the little-endian literals used below only on a
// little-endian one.
std::int32_t Int32At(const std::string& bytes, std::size_t pos)
{
    std::int32_t v = 0;
    std::memcpy(&v, bytes.data() + pos, 4);
    return v;
}

// Offset of the unpacked-length word in a request written by Request() above.
// count, SN, first value, kind/param/third, text.
constexpr std::size_t kUnpackedAt = 4 + 7 + 4 + 12 + 8;
// Three ints, extended text, result, result text.
constexpr std::size_t kUnpackedAtExtended = kUnpackedAt + 12 + 7 + 4 + 4;

// Fills the fields that a message can carry with distinct values, so that swapped fields would
// show. m_nExt[1] is left alone because ExpectSame() wants it to be 0 after reading. A result text
// is set only for a negative result.
TKMsg Reply(const std::string& sn, std::int32_t kind, const std::string& data,
            std::int32_t result = 0)
{
    TKMsg m;
    m.m_strSN = sn;
    m.m_nFirst = 4;
    m.m_nExt[0] = 11;
    m.m_nExt[2] = 12;
    m.m_nExt[3] = 13;
    m.m_strExt = "x";
    m.m_nKind = kind;
    m.m_nParam = -1;
    m.m_nParam2 = 77;
    m.m_strText = "通道";
    m.m_data = data;
    m.m_nResult = result;
    m.m_strResult = result < 0 ? "失败" : "";
    return m;
}

// The count goes first, then the messages in the order of the vector; the count is what tells the
// reader how many records to look for.
std::string Envelope(const std::vector<TKMsg>& msgs, bool extended)
{
    CBinArchive ar(0x800000);
    KMsgEnvelope::WriteCount(ar, static_cast<std::int32_t>(msgs.size()));
    for (const TKMsg& m : msgs)
        KMsgEnvelope::WriteMessage(ar, m, extended);
    return std::string(ar.Payload());
}

// Here a is the message that was read and b the one that was written. The order matters, since the
// checks of the closing zero byte, the spare buffer and the defaults apply to a alone.
void ExpectSame(const TKMsg& a, const TKMsg& b, bool extended)
{
    EXPECT_EQ(a.m_strSN, b.m_strSN);
    EXPECT_EQ(a.m_nFirst, b.m_nFirst);
    EXPECT_EQ(a.m_nKind, b.m_nKind);
    EXPECT_EQ(a.m_nParam, b.m_nParam);
    EXPECT_EQ(a.m_nParam2, b.m_nParam2);
    EXPECT_EQ(a.m_strText, b.m_strText);
    EXPECT_EQ(a.m_data, b.m_data);
    EXPECT_EQ(a.DataBytes()[a.DataLength()], 0);   // zero byte after the data
    EXPECT_EQ(a.m_nExt[1], 0);
    EXPECT_TRUE(a.m_spare.empty());
    if (extended) {
        EXPECT_EQ(a.m_nExt[0], b.m_nExt[0]);
        EXPECT_EQ(a.m_nExt[2], b.m_nExt[2]);
        EXPECT_EQ(a.m_nExt[3], b.m_nExt[3]);
        EXPECT_EQ(a.m_strExt, b.m_strExt);
        EXPECT_EQ(a.m_nResult, b.m_nResult);
        EXPECT_EQ(a.m_strResult, b.m_strResult);
    } else {
        // A plain envelope has no room for these three, so they must come back as defaults even
        // when b holds a result of -1 and its text.
        EXPECT_EQ(a.m_nResult, 0);
        EXPECT_TRUE(a.m_strResult.empty());
        EXPECT_TRUE(a.m_strExt.empty());
    }
}

} // namespace

TEST(KMsgEnvelope, RequestBytesWithAndWithoutExtendedHeader)
{
    // Starts at a value that neither form returns, so the checks of 0 and 1 prove that the code
    // was really handed back.
    std::uint16_t sub = 9;
    std::string plain = Request("abc", false, &sub);
    EXPECT_EQ(sub, 0);
    // The lengths 15, 20 and 11 are given explicitly because the literals contain zero bytes, at
    // which a string built from a plain char pointer would stop. The bytes 51 C3 00 00 are 50001
    // with the low byte first. The last part is an unpacked length of 0, meaning stored, then the
    // data length 3 and the data.
    const std::string expectedPlain =
        std::string("\x01\0\0\0" "\x03\0\0\0" "SN1" "\0\0\0\0", 15) +
        std::string("\x51\xC3\0\0" "\x02\0\0\0" "\x03\0\0\0" "\x04\0\0\0" "text", 20) +
        std::string("\0\0\0\0" "\x03\0\0\0" "abc", 11);
    EXPECT_EQ(plain, expectedPlain);

    std::string ext = Request("abc", true, &sub);
    EXPECT_EQ(sub, 1);
    // The extended header comes right after the first value: 0, 0, value, text, 0, "".
    const std::string header("\0\0\0\0" "\0\0\0\0" "\x09\0\0\0" "\x03\0\0\0" "ext"
                             "\0\0\0\0" "\0\0\0\0", 27);
    // The 27 header bytes are put in at offset 15, after count (4), SN (4 + 3) and first value
    // (4). The rest of the request stays the same, so the extended form differs by this insertion
    // alone.
    EXPECT_EQ(ext, expectedPlain.substr(0, 15) + header + expectedPlain.substr(15));
}

TEST(KMsgEnvelope, DataUpTo200StoredAbovePacked)
{
    struct Case {
        std::string data;
        std::int32_t unpacked;   // expected unpacked-length word
    };
    // An unpacked-length word of 0 marks stored data; otherwise it gives the size before packing.
    // The cases 200 and 201 lie on both sides of the limit. The choice to pack goes by length, not
    // by gain, so 201 random bytes are packed as well.
    const Case cases[] = {
        {"", 0},
        {TextBytes(200), 0},
        {TextBytes(201), 201},
        {RandomBytes(201, 1), 201},   // packed even though it grows
        {TextBytes(100000), 100000},
    };
    for (const Case& c : cases) {
        for (bool extended : {false, true}) {
            const std::string bytes = Request(c.data, extended);
            const std::size_t at = extended ? kUnpackedAtExtended : kUnpackedAt;
            EXPECT_EQ(Int32At(bytes, at), c.unpacked) << c.data.size();
            auto read = KMsgEnvelope::Read(bytes.data(), bytes.size(), extended);
            ASSERT_TRUE(read.ok());
            ASSERT_EQ(read.messages.size(), 1u);
            const TKMsg& m = *read.messages[0];
            EXPECT_EQ(m.m_data, c.data);
            EXPECT_EQ(m.m_strSN, "SN1");
            EXPECT_EQ(m.Kind(), 50001);
            EXPECT_EQ(m.m_nExt[3], extended ? 9 : 0);
            EXPECT_EQ(m.m_strExt, extended ? "ext" : "");
        }
    }
}

TEST(KMsgEnvelope, IncompressibleDataThatOverflowsGoesStored)
{
    // Deflate keeps incompressible data in stored blocks of at most 65535 bytes with 5 bytes of
    // overhead each. For 1048576 bytes that is at least 17 blocks, or 85 bytes, plus 6 for the
    // zlib header and checksum, which is more than the 32 spare bytes.
    const std::string data = RandomBytes(1 << 20, 7);
    // zlib itself cannot fit it into length + 32 bytes.
    std::vector<Bytef> probe(data.size() + 32);
    uLongf probeLen = probe.size();
    // Proves the premise of the test first: if zlib could fit this data in, the checks below would
    // say nothing about the fallback.
    ASSERT_NE(compress(probe.data(), &probeLen, reinterpret_cast<const Bytef*>(data.data()),
                       data.size()),
              Z_OK);
    const std::string bytes = Request(data, false);
    // When packing fails the writer falls back to the stored form: unpacked length 0, then the
    // full data length, then the raw bytes.
    EXPECT_EQ(Int32At(bytes, kUnpackedAt), 0);
    EXPECT_EQ(Int32At(bytes, kUnpackedAt + 4), static_cast<std::int32_t>(data.size()));
    auto read = KMsgEnvelope::Read(bytes.data(), bytes.size(), false);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.messages.at(0)->m_data, data);
}

TEST(KMsgEnvelope, PackEqualsCompressOnAReusedStream)
{
    // A failed pack in between must not leave state behind on the thread's stream.
    const std::string inputs[] = {TextBytes(201), RandomBytes(1 << 20, 3), TextBytes(5000),
                                  RandomBytes(300, 4), TextBytes(201)};
    // The order of the inputs matters. The random megabyte does not fit and comes right before a
    // text that does, and the first text is packed again at the end, so leftovers of an earlier
    // call would change later bytes.
    for (const std::string& in : inputs) {
        std::vector<Bytef> ref(in.size() + 32);
        // compress() takes the room available through refLen and returns the bytes used in it, so
        // it has to be set anew for each input.
        uLongf refLen = ref.size();
        const int rc = compress(ref.data(), &refLen, reinterpret_cast<const Bytef*>(in.data()),
                                in.size());
        std::string packed;
        const bool ok = KMsgEnvelope::Pack(in.data(), in.size(), packed);
        ASSERT_EQ(ok, rc == Z_OK) << in.size();
        if (ok) {
            EXPECT_EQ(packed, std::string(reinterpret_cast<const char*>(ref.data()), refLen));
            std::string back;
            // Unpack is given the exact original size, since a size that differs from what the
            // stream inflates to is refused.
            ASSERT_TRUE(KMsgEnvelope::Unpack(packed.data(), packed.size(), in.size(), back));
            EXPECT_EQ(back, in);
        }
    }
}

TEST(KMsgEnvelope, ReadsEveryMessageInOrder)
{
    // The three messages cover different paths: short data that is stored, 3000 bytes that are
    // packed along with an empty SN and a negative result, and no data at all. The first kind has
    // its top bit set; Kind() strips that bit to give 50006, and WideTime() reports it.
    const std::vector<TKMsg> msgs = {Reply("A", 50006 | INT32_MIN, TextBytes(50)),
                                     Reply("", 6003, TextBytes(3000), -1),
                                     Reply("C", 50001, "")};
    for (bool extended : {false, true}) {
        const std::string bytes = Envelope(msgs, extended);
        auto read = KMsgEnvelope::Read(bytes.data(), bytes.size(), extended);
        ASSERT_TRUE(read.ok());
        ASSERT_EQ(read.messages.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i)
            ExpectSame(*read.messages[i], msgs[i], extended);
        EXPECT_EQ(read.messages[0]->Kind(), 50006);
        EXPECT_TRUE(read.messages[0]->WideTime());
    }
}

TEST(KMsgEnvelope, TruncatedEnvelopeKeepsWholeMessagesOnly)
{
    const std::vector<TKMsg> msgs = {Reply("A", 1, TextBytes(10)), Reply("B", 2, TextBytes(900)),
                                     Reply("C", 3, "xyz")};
    const std::string bytes = Envelope(msgs, true);
    // Cuts fall in the count, in headers, in texts and inside the packed block of message B. Even
    // there the answer is Truncated and not UnpackFailed, so missing bytes are noticed before
    // inflating.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        auto read = KMsgEnvelope::Read(bytes.data(), cut, true);
        EXPECT_EQ(read.status, KMsgReadStatus::Truncated) << cut;
        // No cut leaves the last message whole, so three messages can never come back here.
        ASSERT_LT(read.messages.size(), 3u);
        for (std::size_t i = 0; i < read.messages.size(); ++i)
            ExpectSame(*read.messages[i], msgs[i], true);
    }
    // A count above the messages present: the ones there, then a clear failure.
    std::string more = bytes;
    // Setting the lowest and the highest byte turns the count 3 into 0x7F00007F, which is still
    // positive but far above the messages present.
    more[0] = '\x7F';
    more[3] = '\x7F';
    auto read = KMsgEnvelope::Read(more.data(), more.size(), true);
    EXPECT_EQ(read.status, KMsgReadStatus::Truncated);
    EXPECT_EQ(read.messages.size(), 3u);
    // Counts of 0 or less: nothing, and that is not a failure.
    for (std::int32_t count : {0, -1, INT32_MIN}) {
        std::memcpy(more.data(), &count, 4);
        read = KMsgEnvelope::Read(more.data(), more.size(), true);
        EXPECT_TRUE(read.ok());
        EXPECT_TRUE(read.messages.empty());
    }
}

TEST(KMsgEnvelope, DamagedPackedDataDropsTheRest)
{
    const std::vector<TKMsg> msgs = {Reply("A", 1, "plain"), Reply("B", 2, TextBytes(4000)),
                                     Reply("C", 3, "after")};
    const std::string good = Envelope(msgs, false);
    // Message B's packed block starts with the zlib header of the default level.
    const std::size_t z = good.find("\x78\x9C");
    ASSERT_NE(z, std::string::npos);
    // Two int32 words stand before the packed bytes: the unpacked length at lenAt and the packed
    // length at lenAt + 4.
    const std::size_t lenAt = z - 8;
    const std::int32_t packedLen = Int32At(good, lenAt + 4);

    std::string bad = good;
    // Changes a byte in the middle of the stream and leaves both length words as they are, so the
    // envelope is complete and only the inflating fails.
    bad[z + packedLen / 2] ^= 0x55;   // corrupted stream
    auto read = KMsgEnvelope::Read(bad.data(), bad.size(), false);
    EXPECT_EQ(read.status, KMsgReadStatus::UnpackFailed);
    ASSERT_EQ(read.messages.size(), 1u);
    ExpectSame(*read.messages[0], msgs[0], false);

    // A declared unpacked length must be exactly what the stream inflates to: smaller or
    // larger (even within the spare bytes) ends the envelope there.
    for (const std::int32_t stated : {4000 - 33, 4000 - 1, 4000 + 1, 9000}) {
        // Each round starts again from the good bytes; otherwise an earlier change would cause the
        // failure instead of the stated length.
        bad = good;
        std::memcpy(bad.data() + lenAt, &stated, 4);
        read = KMsgEnvelope::Read(bad.data(), bad.size(), false);
        EXPECT_EQ(read.status, KMsgReadStatus::UnpackFailed) << stated;
        EXPECT_EQ(read.messages.size(), 1u) << stated;
    }

    // A claim above the limit is refused before anything is allocated for it.
    bad = good;
    const std::int32_t huge = INT32_MAX;
    std::memcpy(bad.data() + lenAt, &huge, 4);
    read = KMsgEnvelope::Read(bad.data(), bad.size(), false);
    EXPECT_EQ(read.status, KMsgReadStatus::UnpackTooLarge);
    EXPECT_EQ(read.messages.size(), 1u);
    // The fourth argument lowers the limit on the unpacked size. Message B states 4000, one more
    // than 3999, so even the undamaged envelope is refused.
    EXPECT_EQ(KMsgEnvelope::Read(good.data(), good.size(), false, 3999).status,
              KMsgReadStatus::UnpackTooLarge);
}

TEST(KMsgEnvelope, DataLengthEdges)
{
    // Data length below 0: no data. Data length past the end: truncated, nothing allocated.
    CBinArchive ar(0x10000);
    KMsgEnvelope::WriteRequest(ar, "", 0, 0, "", 1, 0, 0, "", nullptr, -5, false);
    std::string bytes(ar.Payload());
    // The writer puts a negative length down as it is and appends no data, so -5 is the last word
    // of the request. The null data pointer goes with that.
    EXPECT_EQ(Int32At(bytes, bytes.size() - 4), -5);
    auto read = KMsgEnvelope::Read(bytes.data(), bytes.size(), false);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.messages.at(0)->DataLength(), 0);

    const std::int32_t big = INT32_MAX;
    std::memcpy(bytes.data() + bytes.size() - 4, &big, 4);
    read = KMsgEnvelope::Read(bytes.data(), bytes.size(), false);
    EXPECT_EQ(read.status, KMsgReadStatus::Truncated);
    EXPECT_TRUE(read.messages.empty());
}

TEST(KMsgEnvelope, ClearEmptiesBuffersAndTexts)
{
    TKMsg m = Reply("A", 1, "data");
    m.m_spare = "s";
    m.Clear();
    EXPECT_EQ(m.DataLength(), 0);
    EXPECT_TRUE(m.m_spare.empty() && m.m_strSN.empty() && m.m_strExt.empty() &&
                m.m_strText.empty() && m.m_strResult.empty());
    // A message made with new is handed over to Delete, which also has to accept null.
    TKMsg::Delete(new TKMsg(Reply("B", 2, "x")));
    TKMsg::Delete(nullptr);
}
