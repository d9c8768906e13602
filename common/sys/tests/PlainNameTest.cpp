/*
 * Checks the rules that hold a name to one path component, and the mapping of Windows file names
 * to native ones. IsPlainName decides, and the two join functions give no path at all for a name
 * that is refused. NativeFileName maps a single name, NativePath a whole path with backslashes.
 */
#include "common/sys/PlainName.h"
#include "common/sys/WinFileNames.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;

TEST(PlainName, AcceptsOnlyOneComponent)
{
    // Backslash and colon are refused as well as the slash, though Linux allows both in a file
    // name. Leading dots are fine unless the name is just "." or "..". The s suffix keeps the zero
    // byte in the last name; without it the string would end at "a", which is plain.
    struct Case {
        std::string name;
        bool plain;
    } cases[] = {
        {"QV2001A0001", true},
        {"{0123ABCD-4567-89EF-0AB1-02C304D506E7}.mod", true},
        {"..hidden", true},
        {"a.b", true},
        {"", false},
        {".", false},
        {"..", false},
        {"a/b", false},
        {"/etc", false},
        {"..\\up", false},
        {"C:evil", false},
        {"name:stream", false},
        {"a\0b"s, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qvsys::IsPlainName(c.name), c.plain) << c.name;
}

TEST(PlainName, JoinStaysInsideTheFolder)
{
    auto joined = qvsys::JoinPlainName("/data/boxes", "SN01");
    ASSERT_TRUE(joined);
    EXPECT_EQ(*joined, std::filesystem::path("/data/boxes/SN01"));
    EXPECT_FALSE(qvsys::JoinPlainName("/data/boxes", "../etc"));
    // An absolute right side replaces the left one when std::filesystem paths are joined with /,
    // so this name has to be refused before the join.
    EXPECT_FALSE(qvsys::JoinPlainName("/data/boxes", "/etc/passwd"));
}

TEST(PlainName, GbkNameIsConvertedBeforeTheCheck)
{
    // "表" is B1 ED and "\x95\x5C" a GBK character whose trail byte is a backslash.
    auto joined = qvsys::JoinPlainGbkName("/d", "\xB1\xED\x95\x5C");
    // A check on the raw bytes would take the trail byte 5C for a separator and refuse the name,
    // so a result here shows that the conversion came first.
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->filename().u8string().size(), 6u); // two 3-byte UTF-8 characters
    EXPECT_FALSE(qvsys::JoinPlainGbkName("/d", ".."));
    EXPECT_FALSE(qvsys::JoinPlainGbkName("/d", "a\\b"));
    EXPECT_FALSE(qvsys::JoinPlainGbkName("/d", "\xFF\xFF")); // not GBK
}

TEST(WinFileNames, ExeAndDllMapToOurNames)
{
    struct Case {
        const char* windows;
        const char* native;
    } cases[] = {
        {"QVPatcher.exe", "QVPatcher"},
        {"QVPatcher.EXE", "QVPatcher"},
        {"QVAccounts.dll", "QVAccounts.so"},
        {"QVAccounts.Dll", "QVAccounts.so"},
        {"modules.xml", "modules.xml"},
        {".exe", ".exe"},
        {"a.exe.bak", "a.exe.bak"},
    };
    // The ending counts in any case of letters, but only at the very end and with something before
    // it, so ".exe" and "a.exe.bak" stay as they are.
    for (const Case& c : cases)
        EXPECT_EQ(qvsys::NativeFileName(c.windows), c.native) << c.windows;
}

TEST(WinFileNames, PathsUseSlashAndMapTheLastComponent)
{
    EXPECT_EQ(qvsys::NativePath("bin\\edge\\startorvane.exe"),
              std::filesystem::path("bin/edge/startorvane"));
    EXPECT_EQ(qvsys::NativePath("plug\\Ez.Dll"), std::filesystem::path("plug/Ez.so"));
    EXPECT_EQ(qvsys::NativePath("a.exe\\b.txt"), std::filesystem::path("a.exe/b.txt"));
}
