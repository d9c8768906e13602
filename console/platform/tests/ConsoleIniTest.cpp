/*
 * Runs CConsoleIni against real files, each test in its own temporary folder, so no test sees
 * another's file. Most write raw bytes and check what LoadLogon makes of them. The saving tests go
 * the other way and compare the bytes or keys SaveLogon leaves behind. Together they fix the
 * contract: unusable input falls back to defaults field by field, and a save touches only its own
 * keys.
 */
#include "console/platform/ConsoleIni.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

using qvconsole::CConsoleIni;
using qvconsole::TLogonIni;

namespace {

// The host is whatever fallback the caller gave LoadLogon; the other six values are fixed. One
// unexpected value read from a bad file therefore fails the test.
void ExpectDefaults(const TLogonIni& v, const std::string& host)
{
    EXPECT_EQ(v.m_strIpAddr, host);
    EXPECT_EQ(v.m_nIpPort1, 6180);
    EXPECT_EQ(v.m_nIpPort2, 6181);
    EXPECT_EQ(v.m_strEnt, "Root");
    EXPECT_EQ(v.m_strUser, "admin");
    EXPECT_EQ(v.m_nRecent, 0);
    EXPECT_EQ(v.m_nRegistMode, 0);
}

} // namespace

TEST(ConsoleIni, MissingOrForeignFileGivesDefaults)
{
    qvtest::TempDir dir;
    const auto file = dir.path() / CConsoleIni::kFileName;
    ExpectDefaults(CConsoleIni::LoadLogon(file, "pub.example"), "pub.example");

    // 131 is odd, so the low byte runs through all 256 values in every 256 steps, sixteen times in
    // 4096 bytes. The data includes zero bytes and line ends (i = 2 gives 13, a carriage return),
    // yet is the same on every run.
    std::string garbage;
    for (int i = 0; i < 4096; ++i)
        garbage += static_cast<char>((i * 131 + 7) & 0xFF);
    qvtest::WriteFileBytes(file, garbage);
    ExpectDefaults(CConsoleIni::LoadLogon(file, "h"), "h");

    // Keys in another section, a section without keys, broken lines.
    qvtest::WriteFileBytes(file, "[Other]\r\nIpAddr=x\r\nUser=y\r\n[Logon\r\n=5\r\n[Logon]\r\nno equals\r\n");
    // "[Logon" without its bracket opens no section, "=5" has no key and "no equals" has no value,
    // so the one valid [Logon] section supplies nothing.
    ExpectDefaults(CConsoleIni::LoadLogon(file, "h"), "h");

    // Numbers that are not numbers keep their defaults.
    qvtest::WriteFileBytes(file, "[Logon]\nIpPort1=abc\nIpPort2=\nRegistMode=99999999999999\n");
    // The last number does not fit a 32-bit int; it must give the default 0 and not a clamped or
    // wrapped value.
    ExpectDefaults(CConsoleIni::LoadLogon(file, "h"), "h");
}

TEST(ConsoleIni, LogonRoundTripWritesProfileLayout)
{
    qvtest::TempDir dir;
    const auto file = dir.path() / CConsoleIni::kFileName;
    TLogonIni v;
    v.m_strIpAddr = "10.1.2.3";
    v.m_nIpPort1 = 7100;
    v.m_nIpPort2 = 7101;
    v.m_strEnt = "测试组";
    v.m_strUser = "张三";
    v.m_nRecent = 1;
    v.m_nRegistMode = 2;
    ASSERT_TRUE(CConsoleIni::SaveLogon(file, v));

    // Compares whole bytes, so key order, CRLF line ends and the absence of spaces around "=" are
    // part of the contract.
    EXPECT_EQ(qvtest::ReadFileBytes(file), "[Logon]\r\nIpAddr=10.1.2.3\r\nIpPort1=7100\r\nIpPort2=7101\r\n"
                              "Ent=测试组\r\nUser=张三\r\nRecent=1\r\nRegistMode=2\r\n");
    const TLogonIni r = CConsoleIni::LoadLogon(file, "unused");
    EXPECT_EQ(r.m_strIpAddr, v.m_strIpAddr);
    EXPECT_EQ(r.m_nIpPort1, 7100);
    EXPECT_EQ(r.m_nIpPort2, 7101);
    EXPECT_EQ(r.m_strEnt, v.m_strEnt);
    EXPECT_EQ(r.m_strUser, v.m_strUser);
    EXPECT_EQ(r.m_nRecent, 1);
    EXPECT_EQ(r.m_nRegistMode, 2);
}

TEST(ConsoleIni, ReadingIsTolerant)
{
    qvtest::TempDir dir;
    const auto file = dir.path() / CConsoleIni::kFileName;
    // One line per tolerance: spaces and case in section and key names, quotes with blanks inside
    // them, digits followed by letters (6200xyz reads as 6200, while plain abc gives the default),
    // a repeated key where the first wins, and a negative number.
    qvtest::WriteFileBytes(file, "; comment\n[ logon ]\r\n  ipaddr =  host.a  \r\nENT=\"  G1 \"\r\n"
                    "IpPort2= 6200xyz\r\nUser=first\r\nUser=second\r\nRegistMode=-3\r\n"
                    "[Next]\r\nRecent=1\r\n");
    const TLogonIni r = CConsoleIni::LoadLogon(file, "d");
    EXPECT_EQ(r.m_strIpAddr, "host.a");
    EXPECT_EQ(r.m_strEnt, "G1");
    EXPECT_EQ(r.m_nIpPort2, 6200);
    EXPECT_EQ(r.m_strUser, "first");
    EXPECT_EQ(r.m_nRegistMode, -3);
    EXPECT_EQ(r.m_nRecent, 0); // belongs to [Next]
}

TEST(ConsoleIni, LongTextIsCutOnACharacterBoundary)
{
    qvtest::TempDir dir;
    const auto file = dir.path() / CConsoleIni::kFileName;
    std::string text = "a";
    for (int i = 0; i < 200; ++i)
        text += "组"; // two bytes each: 401 bytes in all
    qvtest::WriteFileBytes(file, "[Logon]\r\nEnt=" + text + "\r\n");
    const std::string ent = CConsoleIni::LoadLogon(file, "d").m_strEnt;
    // The limit is 259 bytes: "a" plus 129 two-byte characters is 1 + 258 = 259, so the cut falls
    // exactly between characters.
    EXPECT_EQ(ent.size(), 259u);
    EXPECT_EQ(ent, text.substr(0, 259));

    // Without the leading "a", byte 259 would be the first half of the 130th character. The cut
    // steps back to 129 whole characters, 258 bytes.
    qvtest::WriteFileBytes(file, "[Logon]\r\nEnt=" + text.substr(1) + "\r\n");
    EXPECT_EQ(CConsoleIni::LoadLogon(file, "d").m_strEnt.size(), 258u);
}

TEST(ConsoleIni, WritingKeepsOtherContentAndCannotAddLines)
{
    qvtest::TempDir dir;
    const auto file = dir.path() / CConsoleIni::kFileName;
    qvtest::WriteFileBytes(file, "[View]\r\nTheme=2\r\n\r\n[Logon]\r\nUser=old\r\nExtra=keep\r\n\r\n[Tail]\r\nX=1\r\n");
    TLogonIni v;
    // Written as it stands, this value would start a second [Logon] section with its own User key.
    v.m_strIpAddr = "evil\r\n[Logon]\r\nUser=injected";
    v.m_strUser = "new";
    ASSERT_TRUE(CConsoleIni::SaveLogon(file, v));

    CConsoleIni ini(file);
    ASSERT_TRUE(ini.Load());
    EXPECT_EQ(ini.GetInt("View", "Theme", 0), 2);
    EXPECT_EQ(ini.GetString("Logon", "Extra", ""), "keep");
    EXPECT_EQ(ini.GetString("Logon", "User", ""), "new");
    EXPECT_EQ(ini.GetInt("Tail", "X", 0), 1);
    // Each CR and each LF becomes one space, hence two spaces where each line break was.
    EXPECT_EQ(ini.GetString("Logon", "IpAddr", ""), "evil  [Logon]  User=injected");
    const std::string bytes = qvtest::ReadFileBytes(file);
    // Equal first and last positions mean the text occurs no more than once; the reads above show
    // that the section and key do exist.
    EXPECT_EQ(bytes.find("\n[Logon]"), bytes.rfind("\n[Logon]"));
    EXPECT_EQ(bytes.find("\nUser="), bytes.rfind("\nUser="));
    // New keys sit inside their section, before the blank line that ends it.
    EXPECT_LT(bytes.find("RegistMode=0"), bytes.find("[Tail]"));
}

TEST(ConsoleIni, UnwritableFolderFailsAndLeavesNothing)
{
    qvtest::TempDir dir;
    // The parent folder does not exist. The save must report false and must not create the folder
    // on its own.
    const auto file = dir.path() / "missing-folder" / CConsoleIni::kFileName;
    EXPECT_FALSE(CConsoleIni::SaveLogon(file, TLogonIni{}));
    EXPECT_FALSE(std::filesystem::exists(file.parent_path()));
}
