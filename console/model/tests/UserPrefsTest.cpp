// The logon history ("recent.dat") and the text histories ("_filter.xml").
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

#include "common/text/StringFormat.h"

#include "common/wire/Crypto.h"
#include "console/model/ConsoleHelpers.h"
#include "console/model/UserPrefs.h"
#include "ModelFixture.h"

namespace qvconsole::test {
namespace {

// Stored in capitals; the round trip test saves with small letters to show that the comparison
// ignores case.
constexpr const char* kMac = "00-11-22-AA-BB-CC";

class UserPrefsTest : public ModelFixture {
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        TLocalAdapter adapter;
        adapter.m_strMac = kMac;
        adapter.m_strIp = "10.0.0.2";
        // Replaces the whole list, so the tests see exactly one adapter, and changing its MAC
        // makes this a different computer.
        App().m_lstAdapters = {adapter};
    }
    std::filesystem::path RecentFile() const { return AppDir() / "recent.dat"; }
};

std::vector<std::string> Texts(const std::deque<std::string>& list)
{
    return {list.begin(), list.end()};
}

TEST_F(UserPrefsTest, RecentRoundTripOnTheSameComputer)
{
    TUserPrefs prefs;
    // The password holds characters that XML reserves, so it comes back whole only if saving
    // escapes them and loading undoes that.
    prefs.AddRecent("host.example", 6181, "企业", "acc", "pw&\"<1");
    prefs.AddRecent("10.1.1.1", 7000, "e2", "u2", "p2");
    prefs.SaveRecent("00-11-22-aa-bb-cc");
    EXPECT_EQ(0, prefs.m_bHistoryChanged);

    const auto bytes = ReadWholeFile(RecentFile());
    ASSERT_TRUE(bytes);
    // The cipher works on blocks of 16 bytes, so any other length could not be decrypted.
    EXPECT_EQ(0u, bytes->size() % 16);
    EXPECT_EQ(std::string::npos, bytes->find("acc"));   // never in the clear

    TUserPrefs back;
    back.LoadRecent();
    EXPECT_EQ("00-11-22-aa-bb-cc", back.m_strMacId);   // MAC compared without case
    ASSERT_EQ(2u, back.m_lstRecent.size());
    EXPECT_EQ("host.example", back.m_lstRecent[0]->m_strServer);
    EXPECT_EQ("企业", back.m_lstRecent[0]->m_strEid);
    EXPECT_EQ("pw&\"<1", back.m_lstRecent[0]->m_strPassword);
    EXPECT_EQ(7000, back.m_lstRecent[1]->m_nPort);

    // Another computer, or another key, loads nothing.
    App().m_lstAdapters[0].m_strMac = "00-00-00-00-00-01";
    TUserPrefs foreign;
    foreign.LoadRecent();
    EXPECT_TRUE(foreign.m_lstRecent.empty());
    // The MAC is put back first, so that the key is the only difference in the next load.
    App().m_lstAdapters[0].m_strMac = kMac;
    App().m_strRecentKey = "0123456789abcdef";
    TUserPrefs otherKey;
    otherKey.LoadRecent();
    EXPECT_TRUE(otherKey.m_lstRecent.empty());
}

// The file is private to its user and opens with the standard tool under the key setting.
TEST_F(UserPrefsTest, RecentFileIsPrivateAndStandardAesCbc)
{
    TUserPrefs prefs;
    prefs.AddRecent("127.0.0.1", 6181, "Root", "admin", "secret");
    prefs.SaveRecent(kMac);
    struct stat st {};
    ASSERT_EQ(0, ::stat(RecentFile().c_str(), &st));
    // The mask removes the file type bits and leaves the permissions: read and write for the
    // owner, nothing for others.
    EXPECT_EQ(0600u, st.st_mode & 0777);

    std::string keyHex;
    // The tool takes the key as hex digits. The unsigned type keeps bytes from 0x80 up from being
    // sign-extended, which would print more than two digits.
    for (unsigned char c : App().m_strRecentKey)
        keyHex += qvtext::FormatStdString("%02x", c);
    const std::filesystem::path plain = AppDir() / "recent.txt";
    // With -nopad the tool leaves the padding in its output, so the test can check it. The command
    // has to be installed where the tests run.
    const std::string cmd = "openssl enc -d -aes-128-cbc -nopad -K " + keyHex +
                            " -iv 00000000000000000000000000000000 -in '" + RecentFile().string() +
                            "' -out '" + plain.string() + "'";
    ASSERT_EQ(0, std::system(cmd.c_str()));
    const auto text = ReadWholeFile(plain);
    ASSERT_TRUE(text);
    ASSERT_GE(text->size(), 16u);
    const auto pad = static_cast<unsigned char>(text->back());
    ASSERT_GE(pad, 1u);
    ASSERT_LE(pad, 16u);
    // The last byte tells the length of the padding, and each padding byte holds that same number:
    // five bytes of padding are five times 0x05.
    EXPECT_EQ(std::string(pad, static_cast<char>(pad)), text->substr(text->size() - pad));
    const std::string xml = text->substr(0, text->size() - pad);
    EXPECT_EQ(0u, xml.find("<root time=\""));
    EXPECT_NE(std::string::npos, xml.find("macid=\"00-11-22-AA-BB-CC\""));
    EXPECT_NE(std::string::npos,
              xml.find("<si addr=\"127.0.0.1\" port=\"6181\" eid=\"Root\" acc=\"admin\" psw=\"secret\""));
    EXPECT_EQ("</root>", xml.substr(xml.size() - 7));
}

TEST_F(UserPrefsTest, PaddingFillsAWholeBlockAfterAnAlignedText)
{
    // 32 characters fill two blocks exactly. Padding is still added, a whole block of sixteen 0x10
    // bytes, giving 48; without it the reader could not tell text from padding. 19 characters need
    // 13 bytes and give 32.
    const std::string text(32, 'x');
    const std::string key = CVQAppState::kDefaultRecentKey;
    const std::string cipher = TUserPrefs::EncryptRecent(text, key);
    ASSERT_EQ(48u, cipher.size());
    std::string plain = cipher;
    // Input and output are the same buffer, so this also relies on the cipher working in place.
    ASSERT_TRUE(qvwire::Aes128CbcDecrypt(key, plain.data(), plain.size(), plain.data()));
    EXPECT_EQ(text + std::string(16, '\x10'), plain);
    EXPECT_EQ(text, TUserPrefs::DecryptRecent(cipher, key));
    EXPECT_EQ(32u, TUserPrefs::EncryptRecent(std::string(19, 'y'), key).size());
}

TEST_F(UserPrefsTest, DamagedRecentFileLoadsEmpty)
{
    TUserPrefs prefs;
    prefs.AddRecent("h", 1, "e", "a", "p");
    prefs.SaveRecent(kMac);
    const std::string good = *ReadWholeFile(RecentFile());
    const std::string key = App().m_strRecentKey;

    // This text and the next carry the right MAC and are encrypted under the right key, so only
    // their content can be the reason for refusal: one lacks the closing tag, the other has port
    // 0.
    std::string noEnd = "<root macid=\"" + std::string(kMac) + "\"><si addr=\"h\" port=\"1\" eid=\"e\" acc=\"a\" psw=\"p\"/>";
    std::string incomplete = "<root macid=\"" + std::string(kMac) + "\"><si addr=\"h\" port=\"0\" eid=\"e\" acc=\"a\" psw=\"p\"/></root>";
    std::string flipped = good;
    // Byte size - 20 lies in the last block but one. In CBC one changed bit there garbles that
    // whole block and flips the same bit in the block after it.
    flipped[flipped.size() - 20] ^= 0x40;
    // The lengths cover no data, one block alone, one byte short of and one byte past a whole
    // block, and 4096 zero bytes, which have a valid length but no valid content.
    const std::vector<std::string> damaged = {
        "", good.substr(0, 16), good.substr(0, good.size() - 1), good + "x", std::string(4096, '\0'),
        flipped, TUserPrefs::EncryptRecent(noEnd, key), TUserPrefs::EncryptRecent(incomplete, key),
        TUserPrefs::EncryptRecent("</root><<<", key)};
    for (std::size_t i = 0; i < damaged.size(); ++i) {
        ASSERT_TRUE(WriteWholeFile(RecentFile(), damaged[i]));
        TUserPrefs back;
        back.LoadRecent();
        EXPECT_TRUE(back.m_lstRecent.empty()) << i;
    }
}

TEST_F(UserPrefsTest, AddRecentMatchesServerGroupAndAccountWithoutCase)
{
    TUserPrefs prefs;
    prefs.AddRecent("Host", 6181, "Ent", "User", "old");
    // Cleared by hand so that the flag checked below can only come from the second AddRecent.
    prefs.m_bHistoryChanged = 0;
    prefs.AddRecent("HOST", 6181, "ent", "user", "new");
    ASSERT_EQ(1u, prefs.m_lstRecent.size());
    EXPECT_EQ("new", prefs.m_lstRecent[0]->m_strPassword);
    // The match updates the entry in place: the password is new, the server keeps its first
    // spelling.
    EXPECT_EQ("Host", prefs.m_lstRecent[0]->m_strServer);
    EXPECT_EQ(1, prefs.m_bHistoryChanged);
    // The port is part of the match too, so 6182 makes a second entry.
    prefs.AddRecent("host", 6182, "ent", "user", "new");
    EXPECT_EQ(2u, prefs.m_lstRecent.size());

    // Two entries and 31 more make 33, one over the limit of 32, so the entry at the front is
    // dropped.
    for (int i = 0; i < 31; ++i)
        prefs.AddRecent("h" + std::to_string(i), 1, "e", "a", "p");
    ASSERT_EQ(32u, prefs.m_lstRecent.size());
    EXPECT_EQ("host", prefs.m_lstRecent[0]->m_strServer);   // the oldest went
    EXPECT_EQ(6182, prefs.m_lstRecent[0]->m_nPort);
}

TEST_F(UserPrefsTest, TextHistoriesKeepNewestFirst)
{
    TUserPrefs prefs;
    prefs.m_lstFilterTexts = {"pump", "a", "b"};
    // Already first in the list when case is ignored, so nothing moves, the old spelling stays and
    // there is nothing to save.
    prefs.AddFilterText("Pump");
    EXPECT_EQ((std::vector<std::string>{"pump", "a", "b"}), Texts(prefs.m_lstFilterTexts));
    EXPECT_EQ(0, prefs.m_bTextsChanged);
    // Found at the second place: the old entry is removed and the new spelling goes to the front.
    prefs.AddFilterText("A");
    EXPECT_EQ((std::vector<std::string>{"A", "pump", "b"}), Texts(prefs.m_lstFilterTexts));
    EXPECT_EQ(1, prefs.m_bTextsChanged);
}

TEST_F(UserPrefsTest, FilterFileRoundTrip)
{
    TUserPrefs prefs;
    // Filled directly and not through AddFilterText, which is how the list gets past 32 entries.
    for (int i = 0; i < 40; ++i)
        prefs.m_lstFilterTexts.push_back("f" + std::to_string(i));
    prefs.AddSearchText("温度");
    prefs.AddSearchText("a&b\"<c>");
    prefs.SaveFilters();
    EXPECT_EQ(0, prefs.m_bTextsChanged);
    const std::string text = *ReadWholeFile(WorkDir() / "_filter.xml");
    EXPECT_EQ(0u, text.find("<?xml version=\"1.0\" encoding=\"GB2312\"?> \r\n<root time=\""));
    // The newest text is written first, so loading by appending keeps the order. Ampersand, quote
    // and less-than are escaped; greater-than is left as it is.
    EXPECT_NE(std::string::npos, text.find("<filter_b>\n\t\t<f i=\"a&amp;b&quot;&lt;c>\" />\n\t\t<f i=\"温度\" />"));

    TUserPrefs back;
    back.LoadFilters();
    EXPECT_EQ(40u, back.m_lstFilterTexts.size());   // no limit when loading
    EXPECT_EQ((std::vector<std::string>{"a&b\"<c>", "温度"}), Texts(back.m_lstSearchTexts));
    back.AddFilterText("new");
    // The limit applies when a text is added: 41 entries are cut to 32 at once.
    EXPECT_EQ(32u, back.m_lstFilterTexts.size());

    // The entry itself is complete but its parents are never closed, and then nothing is taken
    // over.
    ASSERT_TRUE(WriteWholeFile(WorkDir() / "_filter.xml", "<root><filter_a><f i=\"x\"/>"));
    TUserPrefs broken;
    broken.LoadFilters();
    EXPECT_TRUE(broken.m_lstFilterTexts.empty());
}

} // namespace
} // namespace qvconsole::test
