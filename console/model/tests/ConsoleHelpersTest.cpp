// The shared helpers: JSON accessors, folders, CSV rows, GUID and MD5 texts.
#include <gtest/gtest.h>

#include <json/reader.h>

#include "console/model/ConsoleHelpers.h"
#include "console/model/CsvReader.h"
#include "tests/support/TestSupport.h"

namespace qvconsole::test {
namespace {

namespace fs = std::filesystem;

// A text that does not parse is only reported, not fatal: the caller still gets whatever the
// reader left in v, so the failures that follow in the same test may come from the input text.
Json::Value Parse(const char* text)
{
    Json::Value v;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    const std::string s(text);
    EXPECT_TRUE(reader->parse(s.data(), s.data() + s.size(), &v, &errors)) << text;
    return v;
}

TEST(ConsoleHelpersTest, JsonMemberAccessors)
{
    const Json::Value obj = Parse(R"({"n":null,"f":false,"t":true,"s":"42abc","i":-7,"r":0.5,
        "big":4294967296,"neg":-3.9,"o":{},"a":[1]})");
    // Numbers are cut toward zero (-3.9 gives -3) and clamped to the 32-bit range, so 4294967296
    // gives 2147483647. Text gives its leading digits, "42abc" giving 42. As text, a number
    // outside the int range is written like a fraction, with five decimals. Null, missing, object
    // and array members all fall back to 0 and the empty string.
    const struct {
        const char* key;
        std::int32_t asInt;
        const char* asText;
    } cases[] = {
        {"missing", 0, ""}, {"n", 0, ""},      {"f", 0, "0"},      {"t", 1, "1"},
        {"s", 42, "42abc"}, {"i", -7, "-7"},   {"r", 0, "0.50000"}, {"neg", -3, "-3.90000"},
        {"o", 0, ""},       {"a", 0, ""},      {"big", 2147483647, "4294967296.00000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.asInt, JsonGetInt(obj, c.key)) << c.key;
        EXPECT_EQ(c.asText, JsonGetString(obj, c.key)) << c.key;
    }
    EXPECT_EQ(0, JsonGetInt(Json::Value(3), "x"));   // not an object
}

TEST(ConsoleHelpersTest, FoldersAndFiles)
{
    qvtest::TempDir temp;
    const fs::path deep = temp.path() / "a" / "b" / "c";
    EXPECT_FALSE(DirExists(deep));
    EXPECT_TRUE(CreateDirPath(deep));
    EXPECT_TRUE(CreateDirPath(deep));   // existing: true
    EXPECT_TRUE(DirExists(deep));
    EXPECT_FALSE(FileExists(deep));

    const fs::path file = deep / "f.bin";
    // The length 3 keeps the zero byte inside the data; built from a plain C string, the text
    // would end after "x".
    ASSERT_TRUE(WriteWholeFile(file, std::string("x\0y", 3)));
    EXPECT_TRUE(FileExists(file));
    EXPECT_EQ(std::string("x\0y", 3), ReadWholeFile(file));
    // With 2 as the second argument the three-byte file gives no result at all, not its first two
    // bytes.
    EXPECT_FALSE(ReadWholeFile(file, 2));
    EXPECT_FALSE(CreateDirPath(file / "sub"));   // below a file
    // Writing does not create a missing parent folder, so callers have to create the path first.
    EXPECT_FALSE(WriteWholeFile(temp.path() / "none" / "f", "x"));
}

TEST(ConsoleHelpersTest, CsvLines)
{
    // An empty field in the middle is kept but a trailing comma adds none: "a,,b" gives three
    // fields, "a,b," two. A doubled quote inside quotes stands for one, and an unclosed quote runs
    // to the end of the line.
    const struct {
        const char* line;
        std::vector<std::string> fields;
    } cases[] = {
        {"a,\"b,c\"", {"a", "b,c"}},
        {"", {}},
        {"a,b,", {"a", "b"}},
        {"a,,b", {"a", "", "b"}},
        {"\"say \"\"hi\"\"\",x", {"say \"hi\"", "x"}},
        {"\"open", {"open"}},
    };
    for (const auto& c : cases) {
        // The old entries show that SplitLine replaces the vector's content; the empty line has to
        // leave none of the four behind.
        std::vector<std::string> fields = {"old1", "old2", "old3", "old4"};
        TCsvReader::SplitLine(c.line, fields);
        EXPECT_EQ(c.fields, fields) << c.line;
    }

    qvtest::TempDir temp;
    // One line ends in CR LF and the other in LF alone; neither ending may stay in a field, and
    // the last line feed must not yield a third row.
    ASSERT_TRUE(WriteWholeFile(temp.path() / "t.csv", "h1,h2\r\n1,\"2\"\n"));
    TCsvReader reader;
    std::vector<std::string> row;
    EXPECT_FALSE(reader.ReadRow(row));   // nothing open
    ASSERT_TRUE(reader.Open(temp.path() / "t.csv"));
    ASSERT_TRUE(reader.ReadRow(row));
    EXPECT_EQ((std::vector<std::string>{"h1", "h2"}), row);
    ASSERT_TRUE(reader.ReadRow(row));
    EXPECT_EQ((std::vector<std::string>{"1", "2"}), row);
    EXPECT_FALSE(reader.ReadRow(row));
    reader.Close();
    EXPECT_FALSE(reader.IsOpen());
}

TEST(ConsoleHelpersTest, GuidAndDigestTexts)
{
    const std::string braced = NewGuidString();
    // 32 hex digits, four hyphens and two braces make 38 characters.
    ASSERT_EQ(38u, braced.size());
    EXPECT_EQ('{', braced.front());
    // The braced form uses upper-case hex digits, while NewGuidHex32 below gives lower-case ones.
    EXPECT_EQ(std::string::npos, braced.find_first_of("abcdef"));
    std::string other;
    NewGuidBraced(other);
    EXPECT_NE(braced, other);
    const std::string hex = NewGuidHex32();
    EXPECT_EQ(32u, hex.size());
    EXPECT_EQ(std::string::npos, hex.find_first_not_of("0123456789abcdef"));

    // This is the published MD5 test value for "abc". Feeding "a" and "bc" separately below must
    // end in the same digest, checked by its first and last byte.
    EXPECT_EQ("900150983CD24FB0D6963F7D28E17F72", Md5Text("abc"));
    TMd5Context ctx;
    MD5Update(ctx, "a", 1);
    MD5Update(ctx, "bc", 2);
    std::uint8_t digest[16];
    MD5Final(digest, ctx);
    EXPECT_EQ(0x90, digest[0]);
    EXPECT_EQ(0x72, digest[15]);
}

TEST(ConsoleHelpersTest, FileVersionOfAFileWithoutOne)
{
    qvtest::TempDir temp;
    ASSERT_TRUE(WriteWholeFile(temp.path() / "plain", "not elf"));
    // The preset text shows that a failed lookup leaves the caller's string untouched.
    std::string text = "kept";
    EXPECT_FALSE(GetFileVersionText(temp.path() / "plain", text));
    EXPECT_EQ("kept", text);
    EXPECT_FALSE(IsProcessRunning("no-such-program", temp.path()));
}

} // namespace
} // namespace qvconsole::test
