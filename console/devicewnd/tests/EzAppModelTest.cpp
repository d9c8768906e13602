// The edge application record: its JSON documents, the extended library's record list,
// the editor handed to plug-ins, and finding and loading a configurator plug-in.
#include "console/devicewnd/BoxEzAppDbWnd.h"
#include "console/devicewnd/EzApp.h"
#include "console/devicewnd/EzAppEdit.h"
#include "console/devicewnd/UDbTagSelWnd.h"
#include "console/devicewnd/tests/UDbPageFixture.h"

#include "common/sys/SharedLib.h"
#include "common/wire/BinArchive.h"
#include "console/model/VQAppState.h"
#include "console/model/XBox.h"
#include "tests/support/BuiltFile.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace qvconsole;
namespace fs = std::filesystem;

// Checks the edge application record without a page or a link: JSON texts and library bytes are
// handed to the parsers and the resulting members compared. Tables have to be parsed before
// values, because a values document only updates variables that the tables created. Parsing tables
// or events, or loading the library, replaces what was there, even when the new input is broken.
// The later tests cover the editor object that plug-ins work through and the way from an AID to a
// loaded plug-in, which starts at the install path in the shared App() object.
std::vector<std::string> TableNames(const TEzApp& app)
{
    std::vector<std::string> out;
    for (const auto& t : app.m_vecTables) {
        std::string s = t->m_strName + ":";
        for (const auto& tag : t->m_vecTags)
            s += tag->m_strName + "=" + tag->m_strLink + ",";
        out.push_back(s);
    }
    return out;
}

TEST(EzAppModel, TablesDocument)
{
    // In the first document an entry without a usable name is dropped, and a nameless table takes
    // its variables with it. Entries of the wrong kind, such as 5 and "T4", are passed over. A
    // "taglst" that is not an array still leaves its table, only empty, as with T3.
    const struct {
        const char* json;
        std::vector<std::string> tables;
    } cases[] = {
        {R"({"tablst":[{"nm":"T1","taglst":[{"nm":"a","ln":"db.C.D.x"},{"nm":""},{"ln":"y"},{"nm":"b"},5]},)"
         R"({"nm":"","taglst":[{"nm":"lost"}]},{"nm":"T2"},{"nm":"T3","taglst":{"nm":"c"}},"T4"]})",
         {"T1:a=db.C.D.x,b=,", "T2:", "T3:"}},
        {R"({"tablst":{"nm":"T1"}})", {}},
        {R"({"tablst":[{"nm":"T1"}])", {}},          // does not parse
        {R"({"other":[{"nm":"T1"}]})", {}},
        {R"([{"nm":"T1"}])", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        TEzApp app(nullptr);
        // A table is parsed in first, so a case that expects no tables proves that the old one was
        // removed and not merely that nothing was added.
        app.ParseTables(R"({"tablst":[{"nm":"old"}]})");
        ASSERT_EQ(app.m_vecTables.size(), 1u);
        app.ParseTables(c.json);
        EXPECT_EQ(TableNames(app), c.tables) << c.json;
        for (const auto& t : app.m_vecTables)
            EXPECT_EQ(t->m_pApp, &app);
    }
    TEzApp app(nullptr);
    // Names that differ only in case stay two tables. The lookup ignores case and returns the
    // first match.
    app.ParseTables(R"({"tablst":[{"nm":"Main"},{"nm":"main"}]})");
    EXPECT_EQ(app.FindTable("MAIN"), app.m_vecTables[0].get());
    EXPECT_EQ(app.FindTable("none"), nullptr);
}

TEST(EzAppModel, ValuesDocumentUpdatesOnlyNamedVariables)
{
    TEzApp app(nullptr);
    app.ParseTables(R"({"tablst":[{"nm":"T","taglst":[{"nm":"Speed"},{"nm":"temp"}]}]})");
    TEzAppTable& t = *app.m_vecTables[0];
    // "speed" has to find "Speed" regardless of case. The unknown "ghost" and the entry without a
    // name must not create variables.
    t.m_strValuesJson = R"({"tvlst":[{"nm":"speed","v":"12.5","vt":2,"q":192,"ts":1700000000,"tm":250,)"
                        R"("ss":1,"sw":2,"sl":3},{"nm":"ghost","v":"9"},{"v":"x"}]})";
    t.ParseValues();
    // This reference is read again after four more ParseValues calls, which holds only because
    // values are updated in place and the variables are not rebuilt.
    const TEzAppTag& speed = *t.FindTag("SPEED");
    EXPECT_EQ(speed.m_strValue, "12.5");
    EXPECT_EQ(speed.m_nVt, 2);
    EXPECT_EQ(speed.m_nQ, 192);
    EXPECT_EQ(speed.m_nTs, 1700000000);
    EXPECT_EQ(speed.m_nTm, 250);
    EXPECT_EQ((std::vector<int>{speed.m_nSs, speed.m_nSw, speed.m_nSl}), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(t.FindTag("temp")->m_strValue, "");

    // A second document naming only temp, then broken ones: speed keeps its value.
    t.m_strValuesJson = R"({"tvlst":[{"nm":"TEMP","v":7,"q":"5x"}]})";
    t.ParseValues();
    // A text that does not parse, a "tvlst" that is no array and a document that is itself an
    // array all leave the values alone, whereas ParseTables empties its list on such input.
    for (const char* bad : {"{", R"({"tvlst":{"nm":"speed","v":"0"}})", "[]"}) {
        t.m_strValuesJson = bad;
        t.ParseValues();
    }
    EXPECT_EQ(speed.m_strValue, "12.5");
    EXPECT_EQ(t.FindTag("temp")->m_strValue, "7");
    EXPECT_EQ(t.FindTag("temp")->m_nQ, 5);
}

TEST(EzAppModel, EventsDocument)
{
    TEzApp app(nullptr);
    // The number 7 is skipped, but the empty object counts as an event with default fields, which
    // makes two events out of three entries.
    app.ParseEvents(R"({"elst":[{"tss":1700000000,"tsm":70000,"ll":3,"src":"s","srr":"r","tid":4,"tnm":"n",)"
                    R"("tds":"标签","cv":6,"cn":"c","vt":1,"val":2.5},7,{}]})");
    ASSERT_EQ(app.m_lstEvents.size(), 2u);
    const TEzAppEvent& e = *app.m_lstEvents.front();
    EXPECT_EQ(e.m_nTime, 1700000000);
    // 70000 - 65536 = 4464 is what remains in the field.
    EXPECT_EQ(e.m_nMs, static_cast<std::int16_t>(70000)); // kept as 16 bits
    EXPECT_EQ(e.m_nLevel, 3);
    EXPECT_EQ(e.m_strSource + e.m_strReason + e.m_strTagName + e.m_strTagLabel + e.m_strContent, "srn标签c");
    EXPECT_EQ(e.m_nTagType, 4);
    EXPECT_EQ(e.m_nCv, 6);
    EXPECT_EQ(e.m_nVt, 1);
    EXPECT_EQ(e.m_strValue, "2.50000");
    EXPECT_EQ(app.m_lstEvents.back()->m_strSource, "");
    // The closing brace is missing, so the document does not parse, and the two earlier events
    // must be gone all the same.
    app.ParseEvents(R"({"elst":[{}])");
    EXPECT_TRUE(app.m_lstEvents.empty());
}

// One library record as the gateway writes it.
struct ExRec {
    std::string name;
    std::int32_t flags = 0;
    std::int64_t time = 0;
    std::uint8_t type = 0;
    std::int32_t i = 0;
    double d = 0;
    std::string s;
};
// The type decides which of the last three arguments reaches the bytes: 1 takes i, 2 takes d and 3
// takes s.
ExRec Rec(std::string name, std::int32_t flags, std::int64_t time, std::uint8_t type, std::int32_t i = 0,
          double d = 0, std::string s = {})
{
    return ExRec{std::move(name), flags, time, type, i, d, std::move(s)};
}

std::string Library(std::uint8_t version, std::uint32_t countWord, const std::vector<ExRec>& recs)
{
    // The top bit of the count word switches the times of all records from 4 to 8 bytes; the
    // remaining bits are the count.
    const bool wide = (countWord & 0x80000000u) != 0;
    qvwire::CBinArchive ar(1 << 16);
    ar.WriteByte(version);
    ar.WriteUInt32(countWord);
    for (const auto& r : recs) {
        ar.WriteString(r.name);
        ar.WriteInt32(r.flags);
        if (wide)
            ar.WriteInt64(r.time);
        else
            ar.WriteInt32(static_cast<std::int32_t>(r.time));
        // A type other than 1, 2 or 3 has no value bytes, so the next record begins right after
        // this byte.
        ar.WriteByte(r.type);
        if (r.type == 1)
            ar.WriteInt32(r.i);
        else if (r.type == 2)
            ar.WriteDouble(r.d);
        else if (r.type == 3)
            ar.WriteString(r.s);
    }
    return std::string(ar.Payload());
}

std::vector<std::string> LibraryRows(const TEzAppExtDb& db)
{
    std::vector<std::string> out;
    // The rows come out in the order of the map's names, so the expected lists are sorted and not
    // in wire order.
    for (const auto& [name, tag] : db.m_mapVars)
        out.push_back(name + "|" + std::to_string(tag->m_nTime) + "|" + CBoxEzAppDbWnd::TypeText(tag->m_nType) + "|" +
                      CBoxEzAppDbWnd::ValueText(*tag));
    return out;
}

TEST(EzAppModel, ExtendedLibraryRecordList)
{
    // The name "b" occurs twice. The second one is not kept, yet its bytes still have to be read
    // past to reach "d", whose type 9 has no value.
    const std::vector<ExRec> recs = {Rec("b", 1, 100, 1, 42), Rec("a", 2, 200, 2, 0, 1.5),
                                     Rec("c", 3, 300, 3, 0, 0, "txt"), Rec("b", 4, 400, 1, 7), Rec("d", 5, 500, 9)};
    const std::string full = Library(1, 5, recs);
    // 0x100000005 is 2^32 + 5, so its low 32 bits leave 5. With a count of 0x7FFFFFFF the reading
    // has to stop where the data ends, after the one record present.
    const struct {
        const char* what;
        std::string bytes;
        std::vector<std::string> rows;
    } cases[] = {
        {"sorted, first of a name wins",
         full,
         {"a|200|Float|1.5000", "b|100|Int|42", "c|300|String|txt", "d|500|Unknow|"}},
        {"version 2", Library(2, 5, recs), {}},
        {"count 0", Library(1, 0, recs), {}},
        {"8-byte times, low 32 bits kept",
         Library(1, 0x80000002u, {Rec("x", 0, 0x100000005LL, 1, 1), Rec("y", 0, 6, 3, 0, 0, "v")}),
         {"x|5|Int|1", "y|6|String|v"}},
        // Cut inside the third record: the two whole ones stay, nothing made up after.
        {"cut short", full.substr(0, full.size() - 40), {"a|200|Float|1.5000", "b|100|Int|42"}},
        {"count beyond the data", Library(1, 0x7FFFFFFF, {Rec("only", 0, 1, 1, 3)}), {"only|1|Int|3"}},
        {"empty", "", {}},
    };
    for (const auto& c : cases) {
        TEzAppExtDb db;
        // Every case loads over this earlier library. No "old" row may survive, not even when the
        // new input is empty or has another version.
        const std::string prior = Library(1, 1, {Rec("old", 0, 1, 1, 1)});
        qvwire::CBinArchive first(qvwire::CBinArchive::kLoad, prior.data(), static_cast<int>(prior.size()));
        db.Load(first);
        qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, c.bytes.data(), static_cast<int>(c.bytes.size()));
        db.Load(ar);
        EXPECT_EQ(LibraryRows(db), c.rows) << c.what;
    }
    TEzAppExtDb db;
    qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, full.data(), static_cast<int>(full.size()));
    db.Load(ar);
    // Flags of 1 belong to the first "b"; the second has 4. Unlike table names, library names are
    // matched with their case.
    EXPECT_EQ(db.FindVar("b")->m_nFlags, 1);
    EXPECT_EQ(db.FindVar("B"), nullptr);
}

TEST(EzAppModel, EditorSlots)
{
    TEzApp app(nullptr);
    // A new record already has its GUID: 36 characters and two braces.
    EXPECT_EQ(app.m_strGuid.size(), 38u);
    app.m_strConfig = "a=1";
    CEzAppEdit& edit = *app.m_pEdit;
    // The calls below go through the interface, the view a plug-in gets of the editor.
    IUIIoEdit& io = edit;
    EXPECT_EQ(io.GetVersion(), 4);
    EXPECT_EQ(io.GetConfig(), "a=1");
    io.SetConfig("b=2");
    // A null text is ignored, so the configuration set just before stays.
    io.SetConfig(nullptr);
    EXPECT_EQ(io.GetConfig(), "b=2");
    // The editor writes through to its record; there is no separate copy to take over afterwards.
    EXPECT_EQ(app.m_strConfig, "b=2");
    EXPECT_EQ(io.Reserved1(1, 2, 3, 4), -1);
    EXPECT_EQ(io.Reserved2(1, 2, 3), -1);
    EXPECT_EQ(io.Reserved3(1), -1);
    EXPECT_EQ(io.Reserved6(), "");
    EXPECT_EQ(io.Reserved8(), 0);
    EXPECT_EQ(io.Reserved9(), -1);
    EXPECT_EQ(io.GetParam(), 0);
    EXPECT_EQ(io.Reserved13(0), -1);
    EXPECT_EQ(io.Reserved14(0, 0, 0, 0), -1);
    // Compares addresses: the plug-in is lent the editor's own buffer and text block, so both last
    // no longer than the editor.
    EXPECT_EQ(io.GetBuffer(), edit.m_buffer.data());
    EXPECT_EQ(io.GetTextBlock(), &edit.m_textBlock);
    EXPECT_EQ(io.GetTagDescription("db.C1.D1.T1", 0), ""); // no gateway
}

TEST(EzAppModel, EditorLendsTheTagPickerAndTagDatabase)
{
    CXBox box(nullptr);
    box.m_pUDb = std::make_unique<CUDb>(&box);
    udbtest::LoadLibrary(*box.m_pUDb);
    TEzApp app(&box);
    IUIIoEdit& io = *app.m_pEdit;
    EXPECT_EQ(io.GetTagDescription("db.C1.D1.T1", 0), "温度");
    EXPECT_EQ(io.GetTagDescription("db.C1.D1.nope", 0), "");

    std::string seenInit;
    // The runner stands in for showing the picker window. It applies to all editors and this one
    // refers to a local variable, so it must be replaced or cleared before the test ends.
    CEzAppEdit::SetPickerRunner([&](CUDbTagSelWnd& picker) {
        seenInit = picker.m_strInitPath;
        return 0; // cancelled
    });
    std::string tag = "  db.C1.D1.T2 ";
    EXPECT_EQ(io.SelectTag(tag, 0, 0, nullptr), -1);
    // The picker started from the trimmed path, but after a cancel the caller's text keeps its
    // spaces.
    EXPECT_EQ(tag, "  db.C1.D1.T2 ");
    EXPECT_EQ(seenInit, "db.C1.D1.T2");

    CEzAppEdit::SetPickerRunner([](CUDbTagSelWnd& picker) {
        // Fills in the path as a user would and confirms. The outcome passes through the runner to
        // SelectTag, which gives 0 for a chosen tag and -1 for a cancel.
        picker.SetControlText(CUDbTagSelWnd::kIdPath, "db.C1.D1.T1");
        return picker.OnOK() ? picker.result() : 0;
    });
    EXPECT_EQ(io.SelectTag(tag, 0, 0, nullptr), 0);
    EXPECT_EQ(tag, "db.C1.D1.T1");
    CEzAppEdit::SetPickerRunner({});
}

// --- finding and loading the plug-in ---

fs::path PluginBuild(const char* variant)
{
    return fs::path(QV_EZPLUGIN_DIR) / (std::string("ezplugin_") + variant + ".so");
}

// Puts a built plug-in where the console looks for the AID's plug-in.
void InstallPlugin(const fs::path& install, const std::string& aid, const char* variant)
{
    // The AID names both the folder and the file: "edit" is looked for at DsDrivers/edit/edit.so.
    const fs::path folder = install / "DsDrivers" / aid;
    fs::create_directories(folder);
    fs::copy_file(PluginBuild(variant), folder / (aid + ".so"), fs::copy_options::overwrite_existing);
}

TEST(EzAppModel, PluginPathTakesOnlyPlainAids)
{
    qvtest::TempDir dir;
    const fs::path install = dir.path() / "ds";
    fs::create_directories(install / "DsDrivers");
    // Letters, digits, '.', '-' and '_' pass, but two dots in a row are refused even inside a
    // name. The entry with a zero byte gives its length explicitly, since the literal would
    // otherwise end after "a".
    const struct {
        std::string aid;
        bool ok;
    } cases[] = {
        {"app1", true}, {"com.vendor.app-2_x", true}, {"../x", false}, {"a/b", false}, {"/etc/x", false},
        {"a\\b", false}, {"..", false}, {".", false}, {"a..b", false}, {"", false}, {"a b", false},
        {"应用", false}, {std::string("a\0b", 3), false}, {"a:b", false},
    };
    for (const auto& c : cases) {
        const auto path = TEzApp::ConfigDllPath(install, c.aid);
        EXPECT_EQ(path.has_value(), c.ok) << c.aid;
        if (path) {
            // The path is returned in resolved form although no such file has been created, so a
            // result says nothing about whether a plug-in is installed.
            EXPECT_EQ(*path, fs::weakly_canonical(install / "DsDrivers" / c.aid / (c.aid + ".so")));
        }
    }
    EXPECT_FALSE(TEzApp::ConfigDllPath({}, "app1"));

    // A folder that links out of the install folder is refused too.
    const fs::path outside = dir.path() / "outside";
    fs::create_directories(outside);
    // The name "evil" is itself a plain AID, so the refusal has to come from following the link.
    fs::create_directory_symlink(outside, install / "DsDrivers" / "evil");
    EXPECT_FALSE(TEzApp::ConfigDllPath(install, "evil"));
}

class EzAppPluginTest : public ::testing::Test {
protected:
    void SetUp() override { App().m_strInstallPath = dir.path(); }
    // App() is shared by the tests of the process, so the path is cleared before the temporary
    // folder goes away.
    void TearDown() override { App().m_strInstallPath.clear(); }
    qvtest::TempDir dir;
};

TEST_F(EzAppPluginTest, LoadResults)
{
    InstallPlugin(dir.path(), "edit", "edit");
    InstallPlugin(dir.path(), "noentry", "noentry");
    fs::create_directories(dir.path() / "DsDrivers" / "missing");
    // -2 stands for a library that lacks the entry function, -1 for no file at the path or no
    // acceptable path. "missing" has its folder without a file; "absent" has neither.
    const struct {
        const char* aid;
        int result;
    } cases[] = {{"edit", 0}, {"noentry", -2}, {"missing", -1}, {"absent", -1}, {"../edit", -1}};
    for (const auto& c : cases) {
        TEzApp app(nullptr);
        app.m_strAid = c.aid;
        EXPECT_EQ(app.LoadConfigDll(), c.result) << c.aid;
        EXPECT_EQ(app.IsConfigDllLoaded(), c.result == 0) << c.aid;
        EXPECT_EQ(app.m_hConfigDll != nullptr, c.result == 0) << c.aid;
    }

    TEzApp app(nullptr);
    app.m_strAid = "edit";
    ASSERT_EQ(app.LoadConfigDll(), 0);
    app.m_strConfig = "k=v";
    EXPECT_EQ(app.m_pfnDoConfig(app.m_pEdit.get(), &app), 0);
    // The test plug-in appends what it read through the editor: version 4, parameter 0 and
    // Reserved9 as -1, matching the values checked in EditorSlots.
    EXPECT_EQ(app.m_strConfig, "k=v|v=4|p=0|r9=-1|buf=1|win=1");
    app.FreeConfigDll();
    EXPECT_FALSE(app.IsConfigDllLoaded());
    // The function pointer leads into the library, so it must not outlast the unloading.
    EXPECT_EQ(app.m_pfnDoConfig, nullptr);
}

} // namespace
