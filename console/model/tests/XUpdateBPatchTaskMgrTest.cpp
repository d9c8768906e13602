/*
 * Checks the patch task list against real files: what Save writes, what Load accepts, how tasks
 * are found and removed, and what a failed save leaves behind. Tasks come from MakeTask and are
 * handed to a manager, which owns them from then on. The file tests share the path given by
 * PatchTaskFile(), so a test that reuses it for another case has to write it again or delete it
 * first.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "console/model/ConsoleHelpers.h"
#include "console/model/XUpdateBPatchTaskMgr.h"
#include "console/model/tests/ModelFixture.h"

namespace fs = std::filesystem;
using namespace qvconsole;

namespace {

class PatchTaskListTest : public test::ModelFixture {};

// File, path and URL are fixed, with an "&" in the URL and non-ASCII text in the path, so that a
// saved task exercises escaping and the encoding. Name, kind and version vary by test.
std::unique_ptr<CXUpdateBPatchTask> MakeTask(const std::string& name, int kind, const std::string& ver)
{
    auto t = std::make_unique<CXUpdateBPatchTask>();
    t->m_strName = name;
    t->m_nKind = kind;
    t->m_strFile = "libmodbus.so";
    t->m_strPath = "/opt/驱动";
    t->m_strVer = ver;
    t->m_strUrl = "http://h/a?x=1&y=2";
    return t;
}

TEST_F(PatchTaskListTest, SavesTheExactFileAndReadsItBack)
{
    CXUpdateBPatchTaskMgr mgr;
    mgr.Append(MakeTask("任务\"一\"&<二>", 1, "1.3.0.20"));
    mgr.Append(MakeTask("b", 2, "2.1.3"));
    // Set in memory to prove that Save leaves the MD5 out: the text must not appear in the file,
    // and the reloaded task has an empty one.
    mgr.m_lstTasks[0]->m_strMd5 = "not stored";
    ASSERT_TRUE(mgr.Save(PatchTaskFile()));

    const auto text = ReadWholeFile(PatchTaskFile());
    ASSERT_TRUE(text);
    // rfind with position 0 can match at the very start alone, so this is a "starts with" check on
    // the declaration, its CRLF and the root tag.
    EXPECT_EQ(text->rfind("<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<root>", 0), 0u) << *text;
    // Quotes, "&" and "<" are escaped while ">" stays as it is. The whole element is compared as
    // one string, so attribute order and spacing count too.
    EXPECT_NE(text->find("<aptask fknd=\"1\" name=\"任务&quot;一&quot;&amp;&lt;二>\" file=\"libmodbus.so\" "
                         "path=\"/opt/驱动\" ver=\"1.3.0.20\" url=\"http://h/a?x=1&amp;y=2\" />"),
              std::string::npos)
        << *text;
    EXPECT_EQ(text->find("not stored"), std::string::npos);

    CXUpdateBPatchTaskMgr back;
    back.Load(PatchTaskFile());
    ASSERT_EQ(back.m_lstTasks.size(), 2u);
    const auto& a = *back.m_lstTasks[0];
    EXPECT_EQ(a.m_strName, "任务\"一\"&<二>");
    EXPECT_EQ(a.m_nKind, 1);
    EXPECT_EQ(a.m_strFile, "libmodbus.so");
    EXPECT_EQ(a.m_strPath, "/opt/驱动");
    EXPECT_EQ(a.m_strUrl, "http://h/a?x=1&y=2");
    EXPECT_EQ(a.m_strMd5, "");
    EXPECT_EQ(a.m_nVerNum, 103000020);
    EXPECT_EQ(back.m_lstTasks[1]->m_nVerNum, 0);     // three parts: no number
    // Writing the reloaded list must give the same bytes, so load and save lose nothing that the
    // file holds.
    EXPECT_EQ(back.ToXml(), *text);
}

TEST_F(PatchTaskListTest, EmptyListWritesDeclarationAndEmptyRoot)
{
    CXUpdateBPatchTaskMgr mgr;
    ASSERT_TRUE(mgr.Save(PatchTaskFile()));
    const auto text = ReadWholeFile(PatchTaskFile());
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<root />\n");
}

TEST_F(PatchTaskListTest, LoadsLenientlyAndIgnoresBadFiles)
{
    // The first case has a root of another name, a foreign element to skip, and two names
    // differing just in case, which both stay. The cut, empty and non-XML texts must give an empty
    // list.
    struct Case {
        const char* text;
        size_t count;
    } cases[] = {
        {"<list><aptask name=\"a\" ver=\"1.0.0.1\"/><other name=\"x\"/><aptask name=\"A\" fknd=\"2x\"/></list>", 2},
        {"<root><aptask name=\"a\"", 0},
        {"", 0},
        {"not xml at all", 0},
        {"<root/>", 0},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(WriteWholeFile(PatchTaskFile(), c.text));
        CXUpdateBPatchTaskMgr mgr;
        mgr.Load(PatchTaskFile());
        EXPECT_EQ(mgr.m_lstTasks.size(), c.count) << c.text;
    }
    // The loop left its last text in the file, so the first case is written again before its
    // fields are checked.
    ASSERT_TRUE(WriteWholeFile(PatchTaskFile(), cases[0].text));
    CXUpdateBPatchTaskMgr mgr;
    mgr.Load(PatchTaskFile());
    EXPECT_EQ(mgr.m_lstTasks[0]->m_nKind, 0);     // no "fknd"
    EXPECT_EQ(mgr.m_lstTasks[0]->m_nVerNum, 100000001);
    // "2x" reads as 2: the leading digits count and the rest is dropped.
    EXPECT_EQ(mgr.m_lstTasks[1]->m_nKind, 2);

    fs::remove(PatchTaskFile());
    CXUpdateBPatchTaskMgr missing;
    missing.Load(PatchTaskFile());
    EXPECT_TRUE(missing.m_lstTasks.empty());
}

TEST_F(PatchTaskListTest, FindByNameAndRemove)
{
    CXUpdateBPatchTaskMgr mgr;
    CXUpdateBPatchTask* a = mgr.Append(MakeTask("Alpha", 1, ""));
    CXUpdateBPatchTask* b = mgr.Append(MakeTask("ALPHA", 1, ""));
    EXPECT_EQ(mgr.FindByName("alpha", nullptr), a);
    // The second argument names a task to pass over, so the search that ignores case moves on from
    // a to its duplicate b.
    EXPECT_EQ(mgr.FindByName("alpha", a), b);
    EXPECT_EQ(mgr.FindByName("beta", nullptr), nullptr);

    CXUpdateBPatchTask outside;
    // A task that is not in the list gives null. This one lives on the stack, so an owning pointer
    // to it would end in a bad delete.
    EXPECT_EQ(mgr.Remove(&outside), nullptr);
    // Remove hands ownership back, so a stays valid for the comparison below.
    auto removed = mgr.Remove(a);
    EXPECT_EQ(removed.get(), a);
    ASSERT_EQ(mgr.m_lstTasks.size(), 1u);
    EXPECT_EQ(mgr.m_lstTasks[0].get(), b);
}

TEST_F(PatchTaskListTest, FailedSaveKeepsTheOldFile)
{
    CXUpdateBPatchTaskMgr mgr;
    mgr.Append(MakeTask("a", 1, "1.0.0.0"));
    ASSERT_TRUE(mgr.Save(PatchTaskFile()));
    const auto before = ReadWholeFile(PatchTaskFile());

    // A target that cannot be replaced (a non-empty folder of that name).
    const fs::path blocked = WorkDir() / "blocked.xml";
    fs::create_directories(blocked / "x");
    EXPECT_FALSE(mgr.Save(blocked));
    // The parent folders do not exist, and Save must fail here too.
    EXPECT_FALSE(mgr.Save(WorkDir() / "no" / "such" / "folder.xml"));
    EXPECT_EQ(ReadWholeFile(PatchTaskFile()), before);
}

} // namespace
