// The module catalogue: merging the store's list, the update rules, and _modules.xml.
#include "patcher/core/ModuleCatalog.h"
#include "testpeers/FakeStore.h"
#include "tests/support/BuiltFile.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace qvpatcher;
using qvpeers::BuildStoreModuleList;
using qvpeers::StoreListEntry;
namespace fs = std::filesystem;

namespace {

// Passes the length along with the bytes because the list is binary and can hold zero bytes. The
// default folder is one that should not exist, so the merge finds no installed file there and the
// result does not depend on the machine.
void Merge(TModuleCatalog& catalog, const std::string& list, const fs::path& appDir = "/nonexistent")
{
    catalog.MergeStoreList(list.data(), list.size(), appDir);
}

// The bytes between the first and the last stay zero, so the stamps made for 7 and 8 differ in
// byte 0 alone.
qvpeers::StoreStamp StoreStampOf(std::uint8_t first, std::uint8_t last = 0)
{
    qvpeers::StoreStamp s{};
    s[0] = first;
    s[15] = last;
    return s;
}

TEST(ModuleCatalogTest, MergeUpdatesRecordsByKindAndNameIgnoringCase)
{
    TModuleCatalog catalog;
    // Records keep the order of the list, which is why the checks below can pick them by index.
    Merge(catalog, BuildStoreModuleList(StoreStampOf(7), {{1, "Console", "控制台", "QVConsole.exe", "1.0.0.2", 100, "AB"},
                                                   {2, "Fonts", "字体", "", "2.0", 50, "CD"}}));
    ASSERT_EQ(2u, catalog.Modules().size());
    EXPECT_EQ(7, catalog.m_stamp[0]);
    EXPECT_TRUE(catalog.m_bChanged);
    // "CONSOLE" of kind 1 finds the existing record, while "Fonts" of kind 1 does not match
    // "Fonts" of kind 2 and is added, so 2 records become 3.
    Merge(catalog, BuildStoreModuleList(StoreStampOf(8), {{1, "CONSOLE", "", "QVConsole.exe", "1.0.0.3", 101, "EF"},
                                                   {1, "Fonts", "other kind", "", "1", 1, "X"}}));
    ASSERT_EQ(3u, catalog.Modules().size());
    const CQVModule* console = catalog.Modules()[0].get();
    EXPECT_EQ("Console", console->m_strName) << "the first spelling stays";
    EXPECT_EQ("", console->m_strDesc) << "an empty description replaces the old one";
    EXPECT_EQ("1.0.0.3", console->m_strPVer);
    EXPECT_EQ(101, console->m_nPFLen);
    EXPECT_EQ("字体", catalog.Modules()[1]->m_strDesc) << "records the list leaves out keep their values";
}

TEST(ModuleCatalogTest, UpdateRules)
{
    // Each row holds the installed version, then the cached package (version, length, check), then
    // the published one. IsUpdatable weighs installed against published, NeedsDownload weighs
    // cached against published, and an empty published check or a zero published length makes both
    // false.
    struct Case {
        const char* lver;
        const char* ccver;
        int ccflen;
        const char* cccheck;
        const char* pver;
        int pflen;
        const char* pcheck;
        bool updatable;
        bool needsDownload;
    };
    // The two answers are independent. In the third row 1.0A equals 1.0a, so there is no update,
    // yet the empty cache still needs a download. In the fifth the versions and checks agree, but
    // length 11 against 10 makes the cached package stale. In the last an empty installed version
    // counts as out of date.
    const Case cases[] = {
        {"1.0", "1.1", 10, "AA", "1.1", 10, "AA", true, false},
        {"1.1", "1.1", 10, "AA", "1.1", 10, "AA", false, false},
        {"1.0A", "", 0, "", "1.0a", 10, "AA", false, true},
        {"1.0", "1.1", 10, "aa", "1.1", 10, "AA", true, false},
        {"1.0", "1.1", 11, "AA", "1.1", 10, "AA", true, true},
        {"1.0", "1.1", 10, "AB", "1.1", 10, "AA", true, true},
        {"1.0", "", 0, "", "1.1", 10, "", false, false}, // not published
        {"1.0", "", 0, "", "1.1", 0, "AA", false, false},
        {"", "", 0, "", "1.1", 10, "AA", true, true},
    };
    for (const auto& c : cases) {
        CQVModule m(1, "M");
        m.m_strLVer = c.lver;
        m.m_strCCVer = c.ccver;
        m.m_nCCFLen = c.ccflen;
        m.m_strCCCheck = c.cccheck;
        m.m_strPVer = c.pver;
        m.m_nPFLen = c.pflen;
        m.m_strPCheck = c.pcheck;
        EXPECT_EQ(c.updatable, m.IsUpdatable()) << c.lver << " " << c.pver;
        EXPECT_EQ(c.needsDownload, m.NeedsDownload()) << c.ccver << " " << c.pver;
    }
    EXPECT_EQ("软件模块", GetModuleKindName(1));
    EXPECT_EQ("资源模块", GetModuleKindName(2));
    EXPECT_EQ("未知", GetModuleKindName(3));
}

TEST(ModuleCatalogTest, InstalledVersionComesFromTheRecordsFile)
{
    qvtest::TempDir temp;
    fs::create_directories(temp.path() / "sub");
    // Must be in place before the merge, which is when installed versions are read. The list names
    // this file with a backslash and .dll, and the merge has to map that to sub/QVPatcherLink.so
    // to find it.
    fs::copy_file(QV_VERSIONED_FILE, temp.path() / "sub" / "QVPatcherLink.so");
    std::ofstream(temp.path() / "plain.txt") << "no version";
    TModuleCatalog catalog;
    Merge(catalog,
          BuildStoreModuleList(StoreStampOf(1), {{1, "Link", "", "sub\\QVPatcherLink.dll", "9", 1, "A"},
                                          {1, "Plain", "", "plain.txt", "9", 1, "A"},
                                          {1, "Outside", "", "..\\QVPatcherLink.dll", "9", 1, "A"}}),
          temp.path());
    // A path that climbs out of the program folder costs the record its installed version, not its
    // place in the catalogue.
    ASSERT_EQ(3u, catalog.Modules().size());
    EXPECT_EQ(QV_VERSION_TEXT, catalog.Modules()[0]->m_strLVer);
    EXPECT_EQ("", catalog.Modules()[1]->m_strLVer);
    EXPECT_TRUE(catalog.Modules()[1]->IsUpdatable());
    EXPECT_EQ("", catalog.Modules()[2]->m_strLVer);
}

TEST(ModuleCatalogTest, ListsFromOutsideAreBounded)
{
    TModuleCatalog catalog;
    // A count far beyond the bytes: only the entries present are merged.
    std::string list = BuildStoreModuleList(StoreStampOf(1), {{1, "A", "", "", "1", 1, "X"}, {1, "B", "", "", "1", 1, "X"}});
    // Bytes 24 to 27 hold the entry count, low byte first, so it becomes 0x7FFFFFFF, the largest
    // positive 32-bit value. The merge must stop at the end of the bytes instead of relying on it.
    list[24] = '\xFF';
    list[25] = '\xFF';
    list[26] = '\xFF';
    list[27] = '\x7F';
    Merge(catalog, list);
    EXPECT_EQ(2u, catalog.Modules().size());
    // A cut list: the whole entries are merged, the cut one is not.
    TModuleCatalog cut;
    std::string two = BuildStoreModuleList(StoreStampOf(1), {{1, "A", "", "", "1", 1, "X"}, {1, "B", "", "", "1", 1, "X"}});
    // The last 3 bytes belong to entry B, so A is still complete while the header goes on claiming
    // two entries.
    two.resize(two.size() - 3);
    Merge(cut, two);
    EXPECT_EQ(1u, cut.Modules().size());
    // Names that are not one plain name never become records (cache files, URLs).
    TModuleCatalog names;
    // The good name comes last on purpose: a refused name is skipped and must not end the merge.
    Merge(names, BuildStoreModuleList(StoreStampOf(1), {{1, "..", "", "", "1", 1, "X"},
                                                 {1, "a\\b", "", "", "1", 1, "X"},
                                                 {1, "../../etc/x", "", "", "1", 1, "X"},
                                                 {1, "", "", "", "1", 1, "X"},
                                                 {1, "ok", "", "", "1", 1, "X"}}));
    ASSERT_EQ(1u, names.Modules().size());
    EXPECT_EQ("ok", names.Modules()[0]->m_strName);
    // Too short for anything: no crash, the stamp stays.
    TModuleCatalog tiny;
    // Two bytes cannot even fill the 16-byte stamp.
    Merge(tiny, std::string("\x01\x02", 2));
    EXPECT_EQ(0u, tiny.Modules().size());
}

TEST(ModuleCatalogTest, FileKeepsCachedValuesAndBytesFourToSevenOfTheStamp)
{
    qvtest::TempDir temp;
    const fs::path file = temp.path() / "_modules.xml";
    TModuleCatalog catalog;
    // With every byte 0xFF, a byte that is not saved shows up as 0 after loading. Bytes 4 to 7 are
    // written as one signed 32-bit number, hence ver="-1" below.
    qvpeers::StoreStamp stamp{};
    for (int i = 0; i < 16; ++i)
        stamp[i] = 0xFF;
    Merge(catalog, BuildStoreModuleList(stamp, {{1, "Console", "控制台 <&\">", "", "1.0.0.2", 100, "AB"}}));
    // Points into the catalogue's own record, so the values set here are what Save writes. The
    // merge filled in only the published ones.
    CQVModule* m = catalog.Modules()[0].get();
    m->m_strLVer = "1.0.0.1";
    m->m_strCCVer = "1.0.0.2";
    m->m_nCCFLen = 100;
    m->m_strCCCheck = "AB";
    ASSERT_EQ(0, catalog.Save(file));
    EXPECT_FALSE(catalog.m_bChanged);
    const std::string text = qvtest::ReadFileBytes(file);
    // Position 0 means the file starts with exactly this text, including the space before the
    // first line break.
    EXPECT_EQ(0u, text.find("<?xml version=\"1.0\" encoding=\"GBK\"?> \r\n<root ver=\"-1\" count=\"1\">\r\n"));
    EXPECT_NE(std::string::npos, text.find("<module kind=\"1\" name=\"Console\" desc=\"控制台 &lt;&amp;&quot;>\" "
                                           "lver=\"1.0.0.1\" ccver=\"1.0.0.2\" ccflen=\"100\" cccheck=\"AB\" "
                                           "pver=\"1.0.0.2\" pflen=\"100\" pcheck=\"AB\" />"))
        << text;

    TModuleCatalog loaded;
    // lver and pver are in the file, as checked above, but Load takes only the cached values from
    // it.
    ASSERT_EQ(0, loaded.Load(file));
    const qvpeers::StoreStamp expected{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), loaded.m_stamp.begin()));
    ASSERT_EQ(1u, loaded.Modules().size());
    const CQVModule* l = loaded.Modules()[0].get();
    EXPECT_EQ("控制台 <&\">", l->m_strDesc);
    EXPECT_EQ("1.0.0.2", l->m_strCCVer);
    EXPECT_EQ(100, l->m_nCCFLen);
    EXPECT_EQ("AB", l->m_strCCCheck);
    EXPECT_EQ("", l->m_strLVer) << "installed and published values wait for the first merge";
    EXPECT_EQ("", l->m_strPVer);
    // After a restart the stored bytes 0 to 7 differ from the store's: the list is fetched again.
    EXPECT_FALSE(SameStamp(loaded.m_stamp, catalog.m_stamp));

    // Both a missing and a malformed file give -1, and the records loaded before survive.
    EXPECT_EQ(-1, loaded.Load(temp.path() / "missing.xml"));
    std::ofstream(temp.path() / "bad.xml") << "<root";
    EXPECT_EQ(-1, loaded.Load(temp.path() / "bad.xml"));
    EXPECT_EQ(1u, loaded.Modules().size());
    // A save that cannot be written keeps the changed flag.
    catalog.m_bChanged = true;
    // The parent folders do not exist and Save does not create them, so this fails even when the
    // tests run as root.
    EXPECT_EQ(-1, catalog.Save(temp.path() / "no" / "such" / "_modules.xml"));
    EXPECT_TRUE(catalog.m_bChanged);
}

} // namespace
