/*
 * Checks where the folder for runtime files lies, what state it must be in, and how object names
 * become file names. QV_RUNTIME_DIR names the folder outright, while XDG_RUNTIME_DIR gets a
 * subfolder of ours; both are read again at each RuntimeDir call, so a test sets them first. The
 * folder ends up with mode 0700, and an empty path means that it was refused. The environment
 * belongs to the whole process, so the fixture puts XDG_RUNTIME_DIR back after each test.
 */
#include "common/sys/RuntimeDir.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace fs = std::filesystem;

namespace {

// lstat looks at the entry itself, so the mode of a link would not be taken for that of its
// target. A missing entry gives 0, which no test here expects.
mode_t EntryModeOf(const fs::path& p)
{
    struct stat st {};
    lstat(p.c_str(), &st);
    return st.st_mode & 07777;
}

class RuntimeDirTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        unsetenv("QV_RUNTIME_DIR");
        if (m_hadXdg)
            setenv("XDG_RUNTIME_DIR", m_xdg.c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
    }

    qvtest::TempDir m_temp;
    // Kept apart from the text because a variable that is set but empty differs from one that is
    // not set. It must stay declared before m_xdg, whose initializer reads it.
    bool m_hadXdg = getenv("XDG_RUNTIME_DIR") != nullptr;
    std::string m_xdg = m_hadXdg ? getenv("XDG_RUNTIME_DIR") : "";
};

} // namespace

TEST_F(RuntimeDirTest, OverrideIsCreatedPrivate)
{
    const fs::path dir = m_temp.path() / "run";
    setenv("QV_RUNTIME_DIR", dir.c_str(), 1);
    EXPECT_EQ(qvsys::RuntimeDir(), dir);
    EXPECT_TRUE(fs::is_directory(dir));
    EXPECT_EQ(EntryModeOf(dir), 0700u);
}

TEST_F(RuntimeDirTest, XdgFolderGetsOwnSubfolder)
{
    unsetenv("QV_RUNTIME_DIR");
    setenv("XDG_RUNTIME_DIR", m_temp.path().c_str(), 1);
    EXPECT_EQ(qvsys::RuntimeDir(), m_temp.path() / "quorvex");
    EXPECT_EQ(EntryModeOf(m_temp.path() / "quorvex"), 0700u);
}

// Without XDG_RUNTIME_DIR the programs give Qt a private one before it starts; the folder of
// our own objects is the same whether a program sees the variable so set or none at all.
TEST_F(RuntimeDirTest, MissingXdgFolderIsMadePrivateAndKeepsOurFolderWhereItWas)
{
    unsetenv("QV_RUNTIME_DIR");
    unsetenv("XDG_RUNTIME_DIR");
    // Taken while the variable is still unset, to compare with the answer after
    // EnsureXdgRuntimeDir has set it.
    const fs::path withoutXdg = qvsys::RuntimeDir();
    ASSERT_FALSE(withoutXdg.empty());
    qvsys::EnsureXdgRuntimeDir();
    const char* xdg = getenv("XDG_RUNTIME_DIR");
    ASSERT_NE(xdg, nullptr);
    EXPECT_EQ(fs::path(xdg), fs::path("/tmp/quorvex-" + std::to_string(getuid())));
    EXPECT_EQ(EntryModeOf(xdg), 0700u);
    // The usual rule would now give a subfolder inside the new private folder. The answer must
    // stay the same, or a program that made the folder and one that did not would look for each
    // other's objects in different places.
    EXPECT_EQ(qvsys::RuntimeDir(), withoutXdg);

    setenv("XDG_RUNTIME_DIR", m_temp.path().c_str(), 1);
    qvsys::EnsureXdgRuntimeDir();
    // A folder that is already set is left alone.
    EXPECT_EQ(fs::path(getenv("XDG_RUNTIME_DIR")), m_temp.path());
}

TEST_F(RuntimeDirTest, LooseFolderIsTightenedAndLinkRefused)
{
    const fs::path loose = m_temp.path() / "loose";
    fs::create_directory(loose);
    // A separate chmod, because the umask takes bits away from the mode a folder is created with.
    chmod(loose.c_str(), 0777);
    setenv("QV_RUNTIME_DIR", loose.c_str(), 1);
    EXPECT_EQ(qvsys::RuntimeDir(), loose);
    EXPECT_EQ(EntryModeOf(loose), 0700u);

    // A link could lead our sockets and locks into a folder someone else chose.
    const fs::path link = m_temp.path() / "link";
    fs::create_directory_symlink(loose, link);
    setenv("QV_RUNTIME_DIR", link.c_str(), 1);
    // The link leads to the folder that was accepted just above, so it is refused for being a link
    // and not for its target.
    EXPECT_TRUE(qvsys::RuntimeDir().empty());

    const fs::path file = m_temp.path() / "file";
    std::ofstream(file) << "x";
    setenv("QV_RUNTIME_DIR", file.c_str(), 1);
    EXPECT_TRUE(qvsys::RuntimeDir().empty());
}

TEST(RuntimeFileNameTest, PlainNamesStayAndOthersBecomeOneSafeComponent)
{
    EXPECT_EQ(qvsys::RuntimeFileName("lock.", "HALVEX_QVCONSOLE_ORVTEK"), "lock.HALVEX_QVCONSOLE_ORVTEK");

    const std::string global = qvsys::RuntimeFileName("lock.", "Global\\QV_FIELDGATE_V1");
    // The backslash becomes "_", and "~" begins a suffix that keeps this name apart from one that
    // had "_" there from the start. Without it the two names would share one lock file.
    EXPECT_EQ(global.rfind("lock.Global_QV_FIELDGATE_V1~", 0), 0u) << global;
    EXPECT_NE(global, qvsys::RuntimeFileName("lock.", "Global_QV_FIELDGATE_V1"));

    const std::string longA(300, 'A');
    std::string longB = longA;
    // The two names differ only in their 300th character, so cutting them to 64 would make them
    // equal; what is added to a shortened name has to depend on the whole of it.
    longB.back() = 'B';
    const char* const names[] = {"", ".", "..", "../../etc/passwd", "/abs/path", "a\nb", "\xC4\xE3\xBA\xC3", longA.c_str(),
                                 longB.c_str()};
    for (const char* name : names) {
        const std::string out = qvsys::RuntimeFileName("", name);
        EXPECT_FALSE(out.empty()) << name;
        EXPECT_NE(out, ".");
        EXPECT_NE(out, "..");
        EXPECT_EQ(out.find('/'), std::string::npos) << out;
        EXPECT_LE(out.size(), 64u) << out;
        EXPECT_EQ(out.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-~"),
                  std::string::npos)
            << out;
    }
    EXPECT_NE(qvsys::RuntimeFileName("", longA), qvsys::RuntimeFileName("", longB));
}
