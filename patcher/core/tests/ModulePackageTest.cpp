// Check and install of cached module packages: the trailer and header checks with their
// codes and texts, the entry targets (staging, sub-folders, paths that would leave the
// program folder) and writes that fail without harming the old file.
#include "common/wire/Crypto.h"
#include "patcher/core/ModulePackage.h"
#include "testpeers/FakeStore.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace qvpatcher;
using qvpeers::BuildModulePackage;
using qvpeers::PackageEntry;
namespace fs = std::filesystem;

namespace {

// A trailer of its own over any bytes.
std::string WithTrailer(std::string bytes)
{
    const auto digest = qvwire::Md5(bytes.data(), bytes.size());
    bytes.append(reinterpret_cast<const char*>(digest.data()), 16);
    return bytes;
}

class ModulePackageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folders.appDir = temp.path() / "app";
        folders.cacheDir = folders.appDir / "QVStoreCache" / "ClientModules";
        fs::create_directories(folders.cacheDir);
    }

    // Puts the package in the cache as the record's file and records it as cached.
    void Cache(CQVModule& m, const std::string& package)
    {
        qvtest::WriteFileBytes(*CachedPackagePath(folders, m), package);
        m.m_strCCVer = "1.0.0.2";
        m.m_strCCCheck = qvpeers::PackageCheck(package);
        m.m_nCCFLen = static_cast<std::int32_t>(package.size());
    }

    qvtest::TempDir temp;
    PatcherFolders folders;
};

TEST_F(ModulePackageTest, VerificationCodesAndTexts)
{
    CQVModule m(1, "Console");
    std::string message;
    EXPECT_EQ(-1, CheckCachedPackage(folders, m, message));
    EXPECT_EQ("缓存文件不存在!", message);

    struct Case {
        std::string bytes;
        int check;
        int install;
        const char* message;
    };
    std::string good = BuildModulePackage("1.0.0.2", {});
    std::string flipped = good;
    flipped.back() ^= 1;
    const Case cases[] = {
        {std::string(47, 'x'), -3, -3, "缓存文件打开失败! Code=-2"},
        {flipped, -4, -4, "缓存文件校验失败!"},
        // 48 bytes whose trailer fits: the trailer test passes, the rest does not.
        {WithTrailer(std::string(32, '\0')), -9, -9, "缓存文件解压失败!"},
    };
    for (const auto& c : cases) {
        qvtest::WriteFileBytes(*CachedPackagePath(folders, m), c.bytes);
        message.clear();
        EXPECT_EQ(c.check, CheckCachedPackage(folders, m, message)) << c.bytes.size();
        if (c.check != -9)
            EXPECT_EQ(c.message, message);
        else
            EXPECT_EQ("", message) << "a differing package leaves the message alone";
        message.clear();
        EXPECT_EQ(c.install, InstallCachedPackage(folders, m, message));
        EXPECT_EQ(c.message, message);
        EXPECT_TRUE(fs::exists(*CachedPackagePath(folders, m))) << "a failed check keeps the file";
    }
}

TEST_F(ModulePackageTest, CheckComparesVersionDigestAndLengthIgnoringCase)
{
    CQVModule m(2, "Fonts");
    const std::string package = BuildModulePackage("1.0.0.2a", {});
    Cache(m, package);
    m.m_strCCVer = "1.0.0.2A";
    std::string message;
    EXPECT_EQ(0, CheckCachedPackage(folders, m, message));
    std::string lower = m.m_strCCCheck;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    m.m_strCCCheck = lower;
    EXPECT_EQ(0, CheckCachedPackage(folders, m, message));
    m.m_nCCFLen += 1;
    EXPECT_EQ(-9, CheckCachedPackage(folders, m, message));
    m.m_nCCFLen -= 1;
    m.m_strCCVer = "1.0.0.3";
    EXPECT_EQ(-9, CheckCachedPackage(folders, m, message));
    EXPECT_EQ("", message);
}

TEST_F(ModulePackageTest, InstallWritesEntriesWhereTheyBelong)
{
    CQVModule m(1, "Console");
    m.m_strLVer = "1.0.0.1";
    const std::string package = BuildModulePackage(
        "1.0.0.2", {{1, "", "QVConsole.exe", "console"},
                    {0, "", "", ""}, // the flag alone
                    {1, "drivers\\modbus", "readme.txt", "two levels"},
                    {1, "bin", "QVPATCHER.exe", "updater"},
                    {1, "", "qvpatcherlink.DLL", "mailbox"},
                    {1, "", "数据.txt", "gbk name"}});
    Cache(m, package);
    std::string message;
    ASSERT_EQ(0, InstallCachedPackage(folders, m, message)) << message;
    EXPECT_EQ("1.0.0.2", m.m_strLVer);
    EXPECT_EQ("console", qvtest::ReadFileBytes(folders.appDir / "QVConsole"));
    EXPECT_EQ("two levels", qvtest::ReadFileBytes(folders.appDir / "drivers" / "modbus" / "readme.txt"));
    // A kind-1 package stages the updater's files where the console installs them from.
    EXPECT_EQ("updater", qvtest::ReadFileBytes(folders.appDir / "QVStoreCache" / "QVPatcher"));
    EXPECT_EQ("mailbox", qvtest::ReadFileBytes(folders.appDir / "QVStoreCache" / "QVPatcherLink.so"));
    EXPECT_FALSE(fs::exists(folders.appDir / "bin" / "QVPatcher"));
    EXPECT_EQ("gbk name", qvtest::ReadFileBytes(folders.appDir / u8"数据.txt"));

    // Kind 2 writes the same names to their stated place.
    CQVModule res(2, "Res");
    Cache(res, BuildModulePackage("1.0.0.2", {{1, "bin", "QVPatcher.exe", "plain"}}));
    ASSERT_EQ(0, InstallCachedPackage(folders, res, message));
    EXPECT_EQ("plain", qvtest::ReadFileBytes(folders.appDir / "bin" / "QVPatcher"));

    // N = 0: nothing written, the version taken.
    CQVModule empty(2, "Empty");
    Cache(empty, BuildModulePackage("3.0.0.0", {}));
    ASSERT_EQ(0, InstallCachedPackage(folders, empty, message));
    EXPECT_EQ("3.0.0.0", empty.m_strLVer);
}

TEST_F(ModulePackageTest, NothingLandsOutsideTheProgramFolder)
{
    const char* badFolders[] = {"..", "..\\..", "a\\..\\..", "/etc", "\\abs", "C:\\Windows", "C:", "x/../.."};
    for (const char* folder : badFolders) {
        CQVModule m(2, "Evil");
        Cache(m, BuildModulePackage("9.9.9.9", {{1, folder, "evil.txt", "x"}, {1, "", "good.txt", "ok"}}));
        std::string message;
        EXPECT_EQ(-1, InstallCachedPackage(folders, m, message)) << folder;
        EXPECT_EQ("", m.m_strLVer);
        EXPECT_EQ("ok", qvtest::ReadFileBytes(folders.appDir / "good.txt")) << "the other entries are still written";
    }
    const char* badNames[] = {"..", "a\\b.txt", "../x", "C:x", ""};
    for (const char* name : badNames) {
        CQVModule m(2, "Evil");
        Cache(m, BuildModulePackage("9.9.9.9", {{1, "", name, "x"}}));
        std::string message;
        EXPECT_EQ(-1, InstallCachedPackage(folders, m, message)) << name;
    }
    for (const auto& entry : fs::recursive_directory_iterator(temp.path()))
        EXPECT_EQ(0u, entry.path().string().rfind(folders.appDir.string(), 0)) << entry.path();
    EXPECT_FALSE(fs::exists(temp.path() / "evil.txt"));
}

TEST_F(ModulePackageTest, DamagedPayloadsAreRefusedWithoutReadingPastThem)
{
    std::string message;
    // An entry promising more bytes than the payload holds.
    {
        std::string payload = qvpeers::BuildPackagePayload({{1, "", "cut.txt", "0123456789"}}, 1);
        payload.resize(payload.size() - 5);
        CQVModule m(2, "Cut");
        Cache(m, qvpeers::WrapPackagePayload("1.0.0.2", payload, static_cast<std::uint32_t>(payload.size())));
        EXPECT_EQ(-1, InstallCachedPackage(folders, m, message));
        EXPECT_FALSE(fs::exists(folders.appDir / "cut.txt"));
        EXPECT_EQ("", m.m_strLVer);
    }
    // A count far beyond the entries present.
    {
        const std::string payload = qvpeers::BuildPackagePayload({{1, "", "one.txt", "1"}}, 0xFFFFFFFF);
        CQVModule m(2, "Count");
        Cache(m, qvpeers::WrapPackagePayload("1.0.0.2", payload, static_cast<std::uint32_t>(payload.size())));
        InstallCachedPackage(folders, m, message);
        EXPECT_EQ("1", qvtest::ReadFileBytes(folders.appDir / "one.txt"));
    }
    // Lengths beyond the bytes present or the cap, and a raw length too small to unpack into.
    const std::string payload = qvpeers::BuildPackagePayload({{1, "", "p.txt", std::string(1000, 'p')}}, 1);
    const auto size = static_cast<std::uint32_t>(payload.size());
    const std::string damaged[] = {
        qvpeers::WrapPackagePayload("1", payload, size, 1000),
        qvpeers::WrapPackagePayload("1", payload, 0xFFFFFFF0u),
        qvpeers::WrapPackagePayload("1", payload, 10),
    };
    for (const auto& package : damaged) {
        CQVModule m(2, "Len");
        Cache(m, package);
        message.clear();
        EXPECT_EQ(-9, InstallCachedPackage(folders, m, message));
        EXPECT_EQ("缓存文件解压失败!", message);
    }
    EXPECT_FALSE(fs::exists(folders.appDir / "p.txt"));
}

TEST_F(ModulePackageTest, AFailedWriteKeepsTheOldTargetAndTheOtherEntries)
{
    qvtest::WriteFileBytes(folders.appDir / "keep.txt", "old contents");
    // Targets that cannot be replaced (tests may run as root, so no permission tricks): a
    // folder holding a file, and a sub-folder path that runs through a file.
    fs::create_directories(folders.appDir / "busy.dat");
    qvtest::WriteFileBytes(folders.appDir / "busy.dat" / "inside", "kept");
    qvtest::WriteFileBytes(folders.appDir / "plain", "a file");
    CQVModule m(2, "Busy");
    m.m_strLVer = "1.0.0.1";
    Cache(m, BuildModulePackage("1.0.0.2", {{1, "", "busy.dat", "new"},
                                            {1, "plain", "x.txt", "new"},
                                            {1, "", "keep.txt", "new contents"}}));
    std::string message;
    EXPECT_EQ(-1, InstallCachedPackage(folders, m, message));
    EXPECT_EQ("1.0.0.1", m.m_strLVer);
    EXPECT_EQ("kept", qvtest::ReadFileBytes(folders.appDir / "busy.dat" / "inside"));
    EXPECT_EQ("a file", qvtest::ReadFileBytes(folders.appDir / "plain"));
    EXPECT_EQ("new contents", qvtest::ReadFileBytes(folders.appDir / "keep.txt"));
    for (const auto& entry : fs::directory_iterator(folders.appDir))
        EXPECT_EQ(std::string::npos, entry.path().filename().string().find(".tmp")) << "no temporary is left";
}

TEST_F(ModulePackageTest, CacheNamesComeOnlyFromPlainModuleNames)
{
    EXPECT_EQ(folders.cacheDir / "1_Console.bin", CachedPackagePath(folders, CQVModule(1, "Console")));
    EXPECT_FALSE(CachedPackagePath(folders, CQVModule(1, "../x")));
    EXPECT_FALSE(CachedPackagePath(folders, CQVModule(1, "a\\b")));
    EXPECT_FALSE(CachedPackagePath(folders, CQVModule(1, "")));
}

} // namespace
