// Replacing a file: the mode and owner a replaced or new file ends up with, the two halves of
// a replacement, and which leftover temporaries a start may remove.
#include "common/sys/ReplaceFile.h"
#include "tests/support/TestSupport.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;

namespace {

// The first bytes of an ELF file of this type (1 relocatable, 2 executable, 3 shared object).
std::string ElfHeader(unsigned type, bool bigEndian = false)
{
    std::string b(64, '\0');
    b.replace(0, 4, "\x7f" "ELF");
    b[4] = 2;
    b[5] = bigEndian ? 2 : 1;
    b[6] = 1;
    b[bigEndian ? 17 : 16] = static_cast<char>(type);
    return b;
}

mode_t ModeOf(const fs::path& file)
{
    struct stat st{};
    return ::stat(file.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A pid that no process has: a child that has ended and been reaped.
pid_t EndedPid()
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return pid;
}

TEST(ReplaceFileTest, ReplacedFilesKeepTheirModeAndNewOnesGetOneFromTheirBytes)
{
    qvtest::TempDir temp;
    struct Case {
        const char* name;
        int oldMode; // -1: no file before
        std::string bytes;
        mode_t expected;
    };
    const Case cases[] = {
        {"new-exec", -1, ElfHeader(2), 0755},
        {"new-lib.so", -1, ElfHeader(3), 0755},
        {"new-exec-be", -1, ElfHeader(2, true), 0755},
        {"new-object.o", -1, ElfHeader(1), 0644},
        {"new.txt", -1, "plain text", 0644},
        {"short-elf", -1, "\x7f" "ELF", 0644},
        {"exec-updated", 0755, ElfHeader(2) + "v2", 0755},
        {"private-exec", 0700, ElfHeader(2), 0700},
        {"text-kept", 0640, ElfHeader(2), 0640},
        {"setuid", 04755, ElfHeader(2), 0755}, // set-id bits are not carried to new contents
    };
    const mode_t umaskBefore = ::umask(077); // the modes do not depend on the writer's umask
    for (const auto& c : cases) {
        const fs::path file = temp.path() / c.name;
        if (c.oldMode >= 0) {
            qvtest::WriteFileBytes(file, "old");
            ::chmod(file.c_str(), static_cast<mode_t>(c.oldMode));
        }
        std::string error;
        ASSERT_TRUE(qvsys::ReplaceFileContents(file, c.bytes.data(), c.bytes.size(), &error)) << error;
        EXPECT_EQ(c.bytes, qvtest::ReadFileBytes(file)) << c.name;
        EXPECT_EQ(c.expected, ModeOf(file)) << c.name;
    }
    ::umask(umaskBefore);
    EXPECT_EQ(static_cast<std::size_t>(std::size(cases)),
              static_cast<std::size_t>(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator())))
        << "no temporary is left";
}

TEST(ReplaceFileTest, AStagedReplacementChangesNothingUntilCommitted)
{
    qvtest::TempDir temp;
    const fs::path file = temp.path() / "f01.bin";
    qvtest::WriteFileBytes(file, "old");
    qvsys::StagedReplacement staged;
    ASSERT_TRUE(qvsys::WriteReplacement(file, "new", 3, staged));
    EXPECT_EQ("old", qvtest::ReadFileBytes(file));
    EXPECT_EQ("new", qvtest::ReadFileBytes(staged.temp));
    EXPECT_EQ(file.parent_path(), staged.temp.parent_path()) << "beside the target, so the rename stays on one disk";
    EXPECT_FALSE(qvsys::IsLeftoverTemporary(staged.temp)) << "a live writer's temporary is not a leftover";
    ASSERT_TRUE(qvsys::CommitReplacement(staged));
    EXPECT_EQ("new", qvtest::ReadFileBytes(file));
    EXPECT_TRUE(staged.temp.empty());

    ASSERT_TRUE(qvsys::WriteReplacement(file, "newer", 5, staged));
    const fs::path tempFile = staged.temp;
    qvsys::DiscardReplacement(staged);
    EXPECT_FALSE(fs::exists(tempFile));
    EXPECT_EQ("new", qvtest::ReadFileBytes(file));

    // A target that cannot be replaced: the temporary goes, the folder stays as it was.
    fs::create_directories(temp.path() / "dir" / "inside");
    ASSERT_TRUE(qvsys::WriteReplacement(temp.path() / "dir", "x", 1, staged));
    std::string error;
    EXPECT_FALSE(qvsys::CommitReplacement(staged, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(fs::is_directory(temp.path() / "dir" / "inside"));
    EXPECT_EQ(2, std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()));
}

TEST(ReplaceFileTest, OnlyTemporariesOfEndedWritersAreLeftovers)
{
    qvtest::TempDir temp;
    const std::string dead = std::to_string(EndedPid());
    const std::string parent = std::to_string(::getppid()); // runs while we do
    const std::string self = std::to_string(::getpid());
    fs::create_directories(temp.path() / "sub");
    // Backups an install keeps of the files it replaces are named the same way.
    const fs::path gone[] = {temp.path() / ("f01.bin.tmp" + dead + ".2"), temp.path() / ("_modules.xml.tmp" + dead + ".0"),
                             temp.path() / ("QVConsole.bak" + dead + ".4")};
    const fs::path kept[] = {
        temp.path() / ("live.tmp" + parent + ".1"), temp.path() / ("mine.tmp" + self + ".0"),
        temp.path() / "notes.tmp", temp.path() / ("a.tmp" + dead + "x.3"), temp.path() / ("b.tmp" + dead + "."),
        temp.path() / ".tmp1.1", temp.path() / ("c.tmp" + dead + ".2.bak"), temp.path() / ("live.bak" + parent + ".3"),
        temp.path() / ("d.bak" + dead), temp.path() / ".bak1.1",
    };
    for (const auto& f : gone)
        qvtest::WriteFileBytes(f, "x");
    for (const auto& f : kept)
        qvtest::WriteFileBytes(f, "x");
    const fs::path below = temp.path() / "sub" / ("QVConsole.tmp" + dead + ".7");
    qvtest::WriteFileBytes(below, "x");
    fs::create_directories(temp.path() / ("folder.tmp" + dead + ".1")); // only files are ours

    EXPECT_EQ(3, qvsys::RemoveLeftoverTemporaries(temp.path(), false));
    for (const auto& f : gone)
        EXPECT_FALSE(fs::exists(f)) << f;
    for (const auto& f : kept)
        EXPECT_TRUE(fs::exists(f)) << f;
    EXPECT_TRUE(fs::exists(below)) << "not below the folder unless asked";
    EXPECT_EQ(1, qvsys::RemoveLeftoverTemporaries(temp.path(), true));
    EXPECT_FALSE(fs::exists(below));
    EXPECT_TRUE(fs::is_directory(temp.path() / ("folder.tmp" + dead + ".1")));

    // The files of writers the caller knows to have ended, whatever process has their ids now
    // (this one included); the others still go by their ids.
    const qvsys::EndedWriterTest ended = [&](pid_t writer, const fs::path& file) {
        return writer == ::getpid() || (writer == ::getppid() && file.filename().string().rfind("live.bak", 0) == 0);
    };
    EXPECT_EQ(2, qvsys::RemoveLeftoverTemporaries(temp.path(), false, ended));
    EXPECT_FALSE(fs::exists(temp.path() / ("live.bak" + parent + ".3")));
    EXPECT_FALSE(fs::exists(temp.path() / ("mine.tmp" + self + ".0")));
    EXPECT_TRUE(fs::exists(temp.path() / ("live.tmp" + parent + ".1")));
}

TEST(ReplaceFileTest, AReplacedFileKeepsItsOwnerAndGroup)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root may give a file to another owner";
    qvtest::TempDir temp;
    const fs::path file = temp.path() / "owned.cfg";
    qvtest::WriteFileBytes(file, "old");
    ASSERT_EQ(0, ::chown(file.c_str(), 1234, 5678));
    ASSERT_TRUE(qvsys::ReplaceFileContents(file, "new", 3));
    struct stat st{};
    ASSERT_EQ(0, ::stat(file.c_str(), &st));
    EXPECT_EQ(1234u, st.st_uid);
    EXPECT_EQ(5678u, st.st_gid);
    EXPECT_EQ("new", qvtest::ReadFileBytes(file));
}

} // namespace
