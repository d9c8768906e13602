/*
 * Checks the codec helpers: the JSON readers, the stream readers and writers, and the process
 * search. The JSON cases run from one table through all three readers. The stream tests write to
 * memory and read back, then feed cut and oversized input, and the process test searches for the
 * running test program itself. Some targets are filled with old values first, so that a read which
 * leaves them alone is noticed.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <sstream>

#include "common/sys/Process.h"
#include "common/text/StringFormat.h"
#include "common/wire/StreamReader.h"
#include "porthub/core/codec/FindProcess.h"
#include "porthub/core/codec/JsonGet.h"
#include "porthub/core/codec/StreamIo.h"

using namespace qvporthub;

TEST(JsonGet, TypedMembers)
{
    rapidjson::Document doc;
    // i64 and e9 are of the same size, yet read differently: -5000000000 is held as an integer
    // that fits no int and gives 0, while 5e9, written with an exponent, is held as a double.
    doc.Parse(R"({"s":"7","sx":"2.5x","i":-12,"d":2.9,"n":-2.9,"big":4294967295,
                 "i64":-5000000000,"huge":1e300,"e9":5e9,"f":1.5,"t":true,"fa":false,"nu":null,
                 "o":{},"a":[1]})");
    ASSERT_FALSE(doc.HasParseError());
    struct Case {
        const char* key;
        int asInt;
        double asDouble;
        const char* asText;
    };
    // 2.9 passes through float, so the expected double is 2.9f widened, not 2.9. For "2.5x" atoi
    // stops at the point and gives 2, atof stops at the x and gives 2.5.
    const Case cases[] = {
        {"s", 7, 7.0, "7"},
        {"sx", 2, 2.5, "2.5x"},
        {"i", -12, -12.0, "-12"},
        {"d", 2, static_cast<double>(2.9f), "2.90000"},
        {"n", -2, static_cast<double>(-2.9f), "-2.90000"},
        {"big", 0, 0.0, ""},
        {"i64", 0, 0.0, ""},
        {"huge", 0, 1e300, nullptr},   // text checked below
        {"e9", 0, 5e9, "5000000000.00000"},
        {"f", 1, 1.5, "1.50000"},
        {"t", 1, 1.0, "1"},
        {"fa", 0, 0.0, "0"},
        {"nu", 0, 0.0, ""},
        {"o", 0, 0.0, ""},
        {"a", 0, 0.0, ""},
        {"missing", 0, 0.0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.asInt, JsonGetInt(doc, c.key)) << c.key;
        EXPECT_DOUBLE_EQ(c.asDouble, JsonGetDouble(doc, c.key)) << c.key;
        // A null asText skips the comparison: 1e300 prints more than 300 characters, so its text
        // is checked after the loop.
        if (c.asText) {
            EXPECT_EQ(c.asText, JsonGetText(doc, c.key)) << c.key;
        }
    }
    // Beyond single precision the double is printed as it is.
    EXPECT_EQ(qvtext::FormatStdStringAny("%.5f", 1e300), JsonGetText(doc, "huge"));
    // A number has no members at all, so the readers must give their defaults without searching
    // it.
    rapidjson::Value notObject(3);
    EXPECT_EQ(0, JsonGetInt(notObject, "x"));
    EXPECT_EQ("", JsonGetText(notObject, "x"));
}

TEST(StreamIo, ValuesRoundTripLittleEndian)
{
    std::ostringstream out;
    WriteValue(out, static_cast<std::uint16_t>(0x1234));
    WriteValue(out, static_cast<std::int32_t>(-2));
    WriteValue(out, qvwire::TCountedStr("文本"));
    WriteValue(out, qvwire::TCountedStr());
    const std::string bytes = out.str();
    ASSERT_EQ(2u + 4u + 4u + 4u + 4u, bytes.size());
    EXPECT_EQ('\x34', bytes[0]);
    EXPECT_EQ('\x12', bytes[1]);

    qvwire::CStreamReader in(bytes.data(), bytes.size());
    std::uint16_t u16 = 0;
    std::int32_t i32 = 0;
    qvwire::TCountedStr text;
    // Starts with text, so the check below shows that reading a zero length frees the old content.
    qvwire::TCountedStr empty("x");
    ReadValue(in, u16);
    ReadValue(in, i32);
    ReadValue(in, text);
    ReadValue(in, empty);
    EXPECT_EQ(0x1234, u16);
    EXPECT_EQ(-2, i32);
    EXPECT_STREQ("文本", text.c_str());
    EXPECT_FALSE(empty.HasText());
    // Reading up to the very last byte does not fail the stream; only the next read does.
    EXPECT_TRUE(in.good());
    ReadValue(in, i32);   // past the end: zeroed, stream failed
    EXPECT_EQ(0, i32);
    EXPECT_FALSE(in.good());
}

TEST(StreamIo, CutBlobsAndStringsComeBackEmpty)
{
    // Length 10 with 4 bytes left.
    const std::uint8_t cut[] = {10, 0, 0, 0, 1, 2, 3, 4};
    {
        qvwire::CStreamReader in(cut, sizeof(cut));
        // The old 9 must go even though the read is refused.
        std::vector<std::uint8_t> blob{9};
        ReadBlob(in, blob);
        EXPECT_TRUE(blob.empty());
        EXPECT_FALSE(in.good());
    }
    {
        qvwire::CStreamReader in(cut, sizeof(cut));
        qvwire::TCountedStr text("old");
        ReadValue(in, text);
        EXPECT_FALSE(text.HasText());
    }
    // A huge length is refused without allocating it.
    const std::uint8_t huge[] = {0xFF, 0xFF, 0xFF, 0x7F, 1};
    // The length bytes make 2147483647, the largest an int32 can hold, with a single byte behind
    // them.
    qvwire::CStreamReader in(huge, sizeof(huge));
    std::vector<std::uint8_t> blob;
    ReadBlob(in, blob);
    EXPECT_TRUE(blob.empty());

    const std::uint8_t whole[] = {2, 0, 0, 0, 7, 8};
    qvwire::CStreamReader ok(whole, sizeof(whole));
    ReadBlob(ok, blob);
    EXPECT_EQ((std::vector<std::uint8_t>{7, 8}), blob);
}

TEST(StreamIo, AllocationHelpers)
{
    EXPECT_EQ(nullptr, AllocBytes(0));
    EXPECT_EQ(nullptr, AllocBytes(-3));
    std::uint8_t* p = AllocBytes(4);
    ASSERT_NE(nullptr, p);
    // The OR is 0 only when all four bytes are 0.
    EXPECT_EQ(0, p[0] | p[1] | p[2] | p[3]);
    FreeBytes(p);
    FreeBytes(nullptr);
}

TEST(FindProcess, OnlyTheGivenFolderCounts)
{
    const std::filesystem::path self = qvsys::CurrentExecutable();
    const std::string name = self.filename().string();
    pid_t pid = -1;
    EXPECT_EQ(1, FindProcessByPath(name, self.parent_path(), &pid));
    // Other tests of this executable may run at the same time: any of them counts, and the
    // one found may have ended since (an ended process, even one not yet reaped, has no exe
    // link); one still running must be this program.
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    if (!ec) {
        EXPECT_TRUE(std::filesystem::equivalent(exe, self, ec)) << exe;
    }
    // Set back to -1, so the last check shows that neither failed search wrote to it.
    pid = -1;
    EXPECT_EQ(0, FindProcessByPath(name, "/nonexistent-folder", &pid));
    // As a path, x/../name would lead back to this running program, so the name has to be refused
    // for not being plain.
    EXPECT_EQ(0, FindProcessByPath("../" + name, self.parent_path() / "x", &pid));
    EXPECT_EQ(-1, pid);
}
