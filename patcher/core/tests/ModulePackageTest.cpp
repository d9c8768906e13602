// Check and install of cached module packages: the trailer and header checks with their
// codes and texts, the entry targets (staging, sub-folders, paths that would leave the
// program folder), the modes of installed files, damaged entry tables, installs killed
// part-way that the next start finishes, and failures that are all or nothing: a full disk
// at any write or a failed rename changes nothing, a rename that cannot be undone either is
// finished by the next start, and a module whose install has not ended whole is never
// current. An install never waits for another updater's. The install decisions the update
// window shows tell a package that does not check from one that cannot be installed.
#include "common/sys/Process.h"
#include "common/wire/Crypto.h"
#include "patcher/core/InstallDecision.h"
#include "patcher/core/ModulePackage.h"
#include "patcher/core/testhelpers/StoppedInstaller.h"
#include "testpeers/FakeStore.h"
#include "tests/support/BuiltFile.h"
#include "tests/support/TestSupport.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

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

TEST_F(ModulePackageTest, NothingLandsOutsideTheProgramFolderAndTheRefusalSaysWhy)
{
    constexpr char kOutside[] = "path outside the program folder";
    struct Case {
        const char* folder;
        const char* name;
        std::string message;
    };
    const Case cases[] = {
        {"..", "evil.txt", std::string("..\\evil.txt: ") + kOutside},
        {"..\\..", "evil.txt", std::string("..\\..\\evil.txt: ") + kOutside},
        {"a\\..\\..", "evil.txt", std::string("a\\..\\..\\evil.txt: ") + kOutside},
        {"x/../..", "evil.txt", std::string("x/../..\\evil.txt: ") + kOutside},
        {"/etc", "evil.txt", std::string("/etc\\evil.txt: ") + kOutside},
        {"\\abs", "evil.txt", std::string("\\abs\\evil.txt: ") + kOutside},
        {"C:\\Windows", "evil.txt", std::string("C:\\Windows\\evil.txt: ") + kOutside},
        {"C:", "evil.txt", std::string("C:\\evil.txt: ") + kOutside},
        {"", "..", std::string("..: ") + kOutside},
        {"", "../x", std::string("../x: ") + kOutside},
        {"", "C:x", std::string("C:x: ") + kOutside},
        {"", "a\\b.txt", "a\\b.txt: not a valid file name"},
        {"sub", "", "sub\\: no file name"},
        {"", "", "no file name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        CQVModule m(2, "Evil");
        Cache(m, BuildModulePackage("9.9.9.9", {{1, "", "good.txt", "ok"}, {1, c.folder, c.name, "x"}}));
        std::string message;
        EXPECT_EQ(-1, InstallCachedPackage(folders, m, message));
        EXPECT_EQ(c.message, message);
        EXPECT_EQ("", m.m_strLVer);
        EXPECT_FALSE(fs::exists(folders.appDir / "good.txt")) << "all or nothing";
        EXPECT_FALSE(HasInstallRecord(folders, m));
    }
    for (const auto& entry : fs::recursive_directory_iterator(temp.path()))
        EXPECT_EQ(0u, entry.path().string().rfind(folders.appDir.string(), 0)) << entry.path();
    EXPECT_FALSE(fs::exists(temp.path() / "evil.txt"));
}

TEST_F(ModulePackageTest, ADamagedEntryTableChangesNoFile)
{
    qvtest::WriteFileBytes(folders.appDir / "first.txt", "old");
    // Two entries; the second is 4 + 7 (folder) + 14 (name) + 12 (three words) + 10 bytes.
    const std::vector<PackageEntry> entries = {{1, "", "first.txt", "new"}, {1, "sub", "second.txt", "0123456789"}};
    const std::string whole = qvpeers::BuildPackagePayload(entries, 2);
    struct Case {
        const char* what;
        std::string payload;
    };
    const Case cases[] = {
        {"the last entry longer than what is left", whole.substr(0, whole.size() - 5)},
        {"the last entry's header cut", whole.substr(0, whole.size() - 16)},
        {"the last entry's name cut", whole.substr(0, whole.size() - 30)},
        {"a count one past the end", qvpeers::BuildPackagePayload(entries, 3)},
        {"a count far past the end", qvpeers::BuildPackagePayload(entries, 0xFFFFFFFF)},
    };
    for (const auto& c : cases) {
        CQVModule m(2, "Damaged");
        m.m_strLVer = "1.0.0.1";
        Cache(m, qvpeers::WrapPackagePayload("1.0.0.2", c.payload, static_cast<std::uint32_t>(c.payload.size())));
        std::string message;
        EXPECT_EQ(-9, InstallCachedPackage(folders, m, message)) << c.what;
        EXPECT_EQ("缓存文件解压失败!", message) << c.what;
        EXPECT_EQ("1.0.0.1", m.m_strLVer) << c.what;
        EXPECT_EQ("old", qvtest::ReadFileBytes(folders.appDir / "first.txt")) << c.what;
        EXPECT_FALSE(fs::exists(folders.appDir / "sub")) << c.what;
        EXPECT_FALSE(HasInstallRecord(folders, m)) << c.what;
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
        std::string message;
        EXPECT_EQ(-9, InstallCachedPackage(folders, m, message));
        EXPECT_EQ("缓存文件解压失败!", message);
    }
    EXPECT_FALSE(fs::exists(folders.appDir / "p.txt"));
    for (const auto& entry : fs::recursive_directory_iterator(folders.appDir))
        EXPECT_EQ(std::string::npos, entry.path().filename().string().find(".tmp")) << entry.path();
}

TEST_F(ModulePackageTest, ProgramsStayExecutableAndOtherFilesAreNot)
{
    // A real program, so the test shows that the updated one starts.
    const std::string program = qvtest::ReadFileBytes("/bin/true");
    ASSERT_FALSE(program.empty());
    qvtest::WriteFileBytes(folders.appDir / "Tool", "old program");
    fs::permissions(folders.appDir / "Tool", fs::perms(0755));
    qvtest::WriteFileBytes(folders.appDir / "private.cfg", "old");
    fs::permissions(folders.appDir / "private.cfg", fs::perms(0600));
    CQVModule m(1, "Tools");
    Cache(m, BuildModulePackage("1.0.0.2", {{1, "", "Tool.exe", program},
                                            {1, "bin", "NewTool.exe", program},
                                            {1, "", "readme.txt", "text"},
                                            {1, "", "private.cfg", "new"}}));
    std::string message;
    ASSERT_EQ(0, InstallCachedPackage(folders, m, message)) << message;
    struct Expect {
        fs::path file;
        fs::perms mode;
    };
    const Expect expected[] = {{folders.appDir / "Tool", fs::perms(0755)},
                               {folders.appDir / "bin" / "NewTool", fs::perms(0755)},
                               {folders.appDir / "readme.txt", fs::perms(0644)},
                               {folders.appDir / "private.cfg", fs::perms(0600)}};
    for (const auto& e : expected)
        EXPECT_EQ(e.mode, fs::status(e.file).permissions()) << e.file;
    for (const fs::path& tool : {folders.appDir / "Tool", folders.appDir / "bin" / "NewTool"}) {
        const pid_t pid = qvsys::StartProcess(tool, {});
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(qvsys::WaitProcessEnd(pid, qvtest::Patient(qvtest::kWaitLimit)));
        const int status = qvsys::ChildExitStatus(pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << tool << " " << status;
    }
}

TEST_F(ModulePackageTest, AModuleWhoseRecordCannotBeFinishedStaysOfferedUntilAnInstallEndsWhole)
{
    // The module's main file says it is the published version, as a half-done install can.
    fs::copy_file(QV_VERSIONED_FILE, folders.appDir / "QVPatcherLink.so");
    qvtest::WriteFileBytes(folders.appDir / "a.txt", "old");
    CQVModule m(2, "Res");
    const std::string package = BuildModulePackage(QV_VERSION_TEXT, {{1, "", "a.txt", "new"}});
    Cache(m, package);
    TModuleCatalog catalog;
    catalog.m_installPending = [this](const CQVModule& r) { return HasInstallRecord(folders, r); };
    const auto merge = [&] {
        const std::string list = qvpeers::BuildStoreModuleList(
            {}, {{2, "Res", "", "QVPatcherLink.dll", QV_VERSION_TEXT, static_cast<std::uint32_t>(package.size()),
                  qvpeers::PackageCheck(package)}});
        catalog.MergeStoreList(list.data(), list.size(), folders.appDir);
        return catalog.Find(2, "Res");
    };
    const fs::path xml = folders.cacheDir / TModuleCatalog::kFileName;
    std::string message;

    // The record names another package than the cache holds, then the cache holds none.
    struct Case {
        const char* what;
        std::string check;
        bool removePackage;
        int code;
        const char* message;
    };
    const Case cases[] = {{"another package", std::string(32, '0'), false, -9, ""},
                          {"no package", qvpeers::PackageCheck(package), true, -1, "缓存文件不存在!"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.removePackage)
            fs::remove(*CachedPackagePath(folders, m));
        ASSERT_TRUE(WriteInstallRecord(folders, m, c.check));
        message.clear();
        EXPECT_EQ(c.code, FinishInterruptedInstall(folders, catalog, xml, message));
        EXPECT_EQ(c.message, message);
        EXPECT_EQ("old", qvtest::ReadFileBytes(folders.appDir / "a.txt"));
        EXPECT_TRUE(HasInstallRecord(folders, m)) << "the module may be mixed: the record stays";
        const CQVModule* res = merge();
        ASSERT_NE(nullptr, res);
        EXPECT_EQ("", res->m_strLVer) << "not current while its record stays";
        EXPECT_TRUE(res->IsUpdatable());
        EXPECT_EQ(c.code, FinishInterruptedInstall(folders, catalog, xml, message)) << "tried again at every start";
    }

    // An install of the module that ends whole removes the record: the main file counts again.
    Cache(m, package);
    ASSERT_EQ(0, InstallCachedPackage(folders, m, message)) << message;
    EXPECT_EQ("new", qvtest::ReadFileBytes(folders.appDir / "a.txt"));
    EXPECT_FALSE(HasInstallRecord(folders, m));
    EXPECT_EQ(QV_VERSION_TEXT, merge()->m_strLVer);
    EXPECT_FALSE(merge()->IsUpdatable());
    EXPECT_EQ(0, FinishInterruptedInstall(folders, catalog, xml, message)) << "nothing is left to finish";
}

// A module of several files in several folders, one of them staged for the console.
class InterruptedInstallTest : public ModulePackageTest {
protected:
    static std::string Elf(unsigned type, std::size_t size, char fill)
    {
        std::string b(size, fill);
        b.replace(0, 4, "\x7f" "ELF");
        b[4] = 2;
        b[5] = 1;
        b[16] = static_cast<char>(type);
        b[17] = 0;
        return b;
    }

    void SetUp() override
    {
        ModulePackageTest::SetUp();
        package = BuildModulePackage("2.0.0.0", {{1, "", "QVConsole.exe", Elf(2, 300000, 'n')},
                                                 {1, "drivers\\modbus", "modbus.so", Elf(3, 200000, 'n')},
                                                 {1, "", "readme.txt", "new readme"},
                                                 {1, "", "QVPatcher.exe", "new updater"},
                                                 {1, "fonts", "f01.bin", std::string(1 << 20, 'n')}});
    }

    // The program folder before the update, the package in the cache and the catalogue.
    void Prepare()
    {
        std::error_code ec;
        fs::remove_all(folders.appDir, ec);
        fs::create_directories(folders.cacheDir);
        fs::create_directories(folders.appDir / "drivers" / "modbus");
        for (const auto& [file, bytes] : OldFiles()) {
            qvtest::WriteFileBytes(file, bytes);
            fs::permissions(file, fs::perms(bytes.rfind("\x7f" "ELF", 0) == 0 ? 0755 : 0644));
        }
        module = CQVModule(1, "Console");
        module.m_strLVer = "1.0.0.0";
        Cache(module, package);
        module.m_strCCVer = "2.0.0.0";
        TModuleCatalog catalog;
        *catalog.FindOrAdd(1, "Console") = module;
        ASSERT_EQ(0, catalog.Save(CatalogFile()));
    }
    std::vector<std::pair<fs::path, std::string>> OldFiles() const
    {
        return {{folders.appDir / "QVConsole", Elf(2, 1000, 'o')},
                {folders.appDir / "drivers" / "modbus" / "modbus.so", Elf(3, 1000, 'o')},
                {folders.appDir / "readme.txt", "old readme"}};
    }
    std::vector<std::pair<fs::path, std::string>> NewFiles() const
    {
        return {{folders.appDir / "QVConsole", Elf(2, 300000, 'n')},
                {folders.appDir / "drivers" / "modbus" / "modbus.so", Elf(3, 200000, 'n')},
                {folders.appDir / "readme.txt", "new readme"},
                {folders.appDir / "QVStoreCache" / "QVPatcher", "new updater"},
                {folders.appDir / "fonts" / "f01.bin", std::string(1 << 20, 'n')}};
    }
    fs::path CatalogFile() const { return folders.cacheDir / TModuleCatalog::kFileName; }
    // The updater's next start over the saved catalogue.
    int NextStart(std::string& message)
    {
        TModuleCatalog catalog;
        EXPECT_EQ(0, catalog.Load(CatalogFile()));
        return FinishInterruptedInstall(folders, catalog, CatalogFile(), message);
    }

    // Runs the install in a child with a fault from its environment (faultVar=value, none
    // when empty); its count of writes and renames.
    int RunChild(const char* faultVar, long value, int& status)
    {
        const fs::path countFile = temp.path() / "count";
        fs::remove(countFile);
        if (*faultVar)
            setenv(faultVar, std::to_string(value).c_str(), 1);
        const pid_t pid = qvsys::StartProcess(QV_INSTALL_CHILD, {folders.appDir.string(), folders.cacheDir.string(),
                                                                 "1", "Console", countFile.string()});
        if (*faultVar)
            unsetenv(faultVar);
        if (pid <= 0 || !qvsys::WaitProcessEnd(pid, qvtest::Patient(std::chrono::seconds(30))))
            return -1;
        status = qvsys::ChildExitStatus(pid);
        const std::string count = qvtest::ReadFileBytes(countFile);
        return count.empty() ? 0 : std::stoi(count);
    }
    void ExpectFiles(const std::vector<std::pair<fs::path, std::string>>& files)
    {
        for (const auto& [file, bytes] : files)
            EXPECT_TRUE(qvtest::ReadFileBytes(file) == bytes) << file;
    }
    // Temporaries and backups.
    int Leftovers(const char* mark = nullptr) const
    {
        int n = 0;
        for (const auto& entry : fs::recursive_directory_iterator(folders.appDir)) {
            const std::string name = entry.path().filename().string();
            for (const char* m : {".tmp", ".bak"})
                n += (!mark || std::string_view(mark) == m) && name.find(m) != std::string::npos;
        }
        return n;
    }
    std::string ChildMessage() const
    {
        const std::string count = qvtest::ReadFileBytes(temp.path() / "count");
        const auto eol = count.find('\n');
        return eol == std::string::npos ? std::string() : count.substr(eol + 1);
    }
    // The record (write, rename), five files written, the three old ones linked to their
    // backups, five renamed, the catalogue saved (write, rename).
    static constexpr int kEvents = 2 + 5 + 3 + 5 + 2;
    static constexpr int kFirstEntryWrite = 3;
    static constexpr int kFirstEntryLink = 8;
    static constexpr int kFirstEntryRename = 11;

    std::string package;
    CQVModule module;
};

TEST_F(InterruptedInstallTest, AnInstallKilledAtAnyWriteLinkOrRenameIsFinishedWholeAtTheNextStart)
{
    Prepare();
    int status = 0;
    ASSERT_EQ(kEvents, RunChild("", 0, status));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    int mixed = 0, temporaries = 0, backups = 0;
    for (long point = 1; point <= 2L * kEvents; ++point) {
        SCOPED_TRACE("kill point " + std::to_string(point));
        Prepare();
        RunChild("QV_KILL_POINT", point, status);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        // Once the record is in place (after the second event) the module ends up new. The
        // record goes after the last rename, before the catalogue is saved.
        const bool begun = point >= 4;
        const bool recorded = HasInstallRecord(folders, module);
        EXPECT_EQ(begun && point <= 2 * (kFirstEntryRename + 4), recorded);
        int newBefore = 0;
        for (const auto& [file, bytes] : NewFiles())
            newBefore += qvtest::ReadFileBytes(file) == bytes;
        mixed += newBefore > 0 && newBefore < 5;
        temporaries += Leftovers(".tmp");
        backups += Leftovers(".bak");

        // The updater's next start.
        TModuleCatalog catalog;
        ASSERT_EQ(0, catalog.Load(CatalogFile()));
        std::string message;
        EXPECT_EQ(recorded ? 1 : 0, FinishInterruptedInstall(folders, catalog, CatalogFile(), message)) << message;

        ExpectFiles(begun ? NewFiles() : OldFiles());
        if (begun) {
            EXPECT_EQ(fs::perms(0755), fs::status(folders.appDir / "QVConsole").permissions());
            EXPECT_EQ(fs::perms(0755), fs::status(folders.appDir / "drivers" / "modbus" / "modbus.so").permissions());
        } else {
            EXPECT_FALSE(fs::exists(folders.appDir / "fonts"));
        }
        // The updater's own file only waits in the staging folder for the console.
        EXPECT_FALSE(fs::exists(folders.appDir / "QVPatcher"));
        const std::string xml = qvtest::ReadFileBytes(CatalogFile());
        if (recorded || !begun) {
            EXPECT_NE(std::string::npos, xml.find(recorded ? "lver=\"2.0.0.0\"" : "lver=\"1.0.0.0\"")) << xml;
        }
        EXPECT_FALSE(HasInstallRecord(folders, module));
        EXPECT_EQ(0, Leftovers());
    }
    EXPECT_GE(mixed, 4) << "kills between the renames left mixed modules to finish";
    EXPECT_GT(temporaries, 0) << "kills during the writes left temporaries to remove";
    EXPECT_GT(backups, 0) << "kills between the backups and the renames left backups to remove";
}

TEST_F(InterruptedInstallTest, AFullDiskOrAFailedRenameChangesNothingAndWhatCannotBeUndoneIsFinishedAtTheNextStart)
{
    const auto expectOld = [&] {
        ExpectFiles(OldFiles());
        EXPECT_FALSE(fs::exists(folders.appDir / "fonts")) << "no folder of the new module is left";
        EXPECT_FALSE(fs::exists(folders.appDir / "QVStoreCache" / "QVPatcher"));
        EXPECT_FALSE(HasInstallRecord(folders, module)) << "the old module is whole";
        EXPECT_EQ(0, Leftovers());
    };
    // The disk is full from write N on: the record's write or any file's.
    for (long n = 1; n < kFirstEntryLink; ++n) {
        SCOPED_TRACE("full from event " + std::to_string(n));
        Prepare();
        int status = 0;
        RunChild("QV_FAIL_WRITE", n, status);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        expectOld();
    }

    // A rename that fails (an immutable file): the files already renamed are put back, and the
    // message names the file.
    const char* files[] = {"QVConsole", "drivers/modbus/modbus.so", "readme.txt", "QVStoreCache/QVPatcher",
                           "fonts/f01.bin"};
    for (long n = kFirstEntryRename; n < kFirstEntryRename + 5; ++n) {
        SCOPED_TRACE("rename " + std::to_string(n) + " fails");
        Prepare();
        int status = 0;
        RunChild("QV_FAIL_RENAME", n, status);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        expectOld();
        EXPECT_EQ(std::string(files[n - kFirstEntryRename]) + ": Operation not permitted", ChildMessage());
        TModuleCatalog catalog;
        ASSERT_EQ(0, catalog.Load(CatalogFile()));
        std::string message;
        EXPECT_EQ(0, FinishInterruptedInstall(folders, catalog, CatalogFile(), message)) << "nothing to finish";
        ExpectFiles(OldFiles());
    }

    // The renames fail from the third on, and so do the renames that would put the backups
    // back: the record stays, and the next start finishes the module from the cached package.
    Prepare();
    int status = 0;
    RunChild("QV_FAIL_RENAMES_FROM", kFirstEntryRename + 2, status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ("readme.txt: Operation not permitted", ChildMessage());
    EXPECT_TRUE(HasInstallRecord(folders, module));
    EXPECT_EQ(0, Leftovers());
    {
        std::string message;
        EXPECT_EQ(1, NextStart(message)) << message;
        ExpectFiles(NewFiles());
        EXPECT_FALSE(HasInstallRecord(folders, module));
        EXPECT_EQ(0, Leftovers());
    }

    // The record's own rename failing writes nothing at all.
    Prepare();
    RunChild("QV_FAIL_RENAME", 2, status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    expectOld();
}

TEST_F(InterruptedInstallTest, ARecordThatDoesNotNameItsInstallerIsStillFinished)
{
    // A record as written before installs kept backups, of an install killed between renames.
    Prepare();
    int status = 0;
    RunChild("QV_KILL_POINT", 2 * (kFirstEntryRename + 1), status);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    const fs::path record = *InstallRecordPath(folders, module);
    qvtest::WriteFileBytes(record, "QVINSTALL\n1\n" + qvpeers::PackageCheck(package) + "\nConsole");
    TModuleCatalog catalog;
    ASSERT_EQ(0, catalog.Load(CatalogFile()));
    std::string message;
    EXPECT_EQ(1, FinishInterruptedInstall(folders, catalog, CatalogFile(), message)) << message;
    ExpectFiles(NewFiles());
    EXPECT_EQ("2.0.0.0", catalog.Find(1, "Console")->m_strLVer);
    EXPECT_FALSE(fs::exists(record));
    EXPECT_EQ(0, Leftovers()) << "the killed installer has ended";
}

TEST_F(InterruptedInstallTest, AnInstallNeverWaitsForAnotherUpdatersInstall)
{
    // Another updater (another runtime folder, this program folder) installs a module and
    // hangs with the record written, holding the install lock.
    Prepare();
    CQVModule other(2, "Fonts");
    Cache(other, BuildModulePackage("1.0.0.2", {{1, "", "fonts.dat", "new fonts"}}));
    qvtest::WriteFileBytes(folders.appDir / "fonts.dat", "old fonts");
    qvtest::CStoppedInstaller holder(QV_INSTALL_CHILD,
                                     {folders.appDir.string(), folders.cacheDir.string(), "2", "Fonts",
                                      (temp.path() / "holder").string()},
                                     4, std::chrono::seconds(60));
    ASSERT_TRUE(holder.WaitStopped());
    ASSERT_TRUE(HasInstallRecord(folders, other));

    std::string message;
    EXPECT_EQ(kInstallBusy, InstallCachedPackage(folders, module, message));
    EXPECT_EQ(kInstallBusyText, message);
    EXPECT_EQ("1.0.0.0", module.m_strLVer);
    ExpectFiles(OldFiles());
    EXPECT_FALSE(HasInstallRecord(folders, module));
    TModuleCatalog catalog;
    ASSERT_EQ(0, catalog.Load(CatalogFile()));
    EXPECT_EQ(0, FinishInterruptedInstall(folders, catalog, CatalogFile(), message)) << "its install is left alone";
    EXPECT_TRUE(HasInstallRecord(folders, other));
    EXPECT_TRUE(holder.Stopped());
    EXPECT_FALSE(holder.WatchdogFired()) << "nothing waited for the other updater";

    // It dies: the next start finishes its module, and this one installs.
    holder.Kill();
    EXPECT_EQ(1, FinishInterruptedInstall(folders, catalog, CatalogFile(), message)) << message;
    EXPECT_EQ("new fonts", qvtest::ReadFileBytes(folders.appDir / "fonts.dat"));
    message.clear();
    ASSERT_EQ(0, InstallCachedPackage(folders, module, message)) << message;
    ExpectFiles(NewFiles());
    EXPECT_EQ(0, Leftovers());
}

TEST_F(InterruptedInstallTest, AKilledInstallersLeftoversGoWhateverProcessNowHasItsId)
{
    // A live process has the killed installer's id: a child, or this process (an updater that
    // starts again in a container gets the same id).
    const pid_t child = qvsys::StartProcess("/bin/sleep", {"600"});
    ASSERT_GT(child, 0);
    struct Ender {
        pid_t pid;
        ~Ender()
        {
            ::kill(pid, SIGKILL);
            qvsys::WaitProcessEnd(pid, qvtest::Patient(qvtest::kWaitLimit));
        }
    } ender{child};

    for (const pid_t holder : {child, ::getpid()}) {
        const std::string id = std::to_string(holder);
        SCOPED_TRACE(holder == child ? "a child has the id" : "this process has the id");
        // What a live updater with that id may be writing in the cache folder, and a live
        // writer no record names.
        const fs::path live[] = {folders.cacheDir / ("1_Console.bin.tmp" + id + ".5"),
                                 folders.cacheDir / (std::string(TModuleCatalog::kFileName) + ".tmp" + id + ".6"),
                                 folders.appDir / ("settings.cfg.tmp" + std::to_string(::getppid()) + ".1")};
        // The folder before the update, with what the installer left when it was killed with
        // its module half written: its record, a record's temporary, temporaries of the
        // module's files and a backup; and the live writers' files.
        const auto prepare = [&] {
            Prepare();
            qvtest::WriteFileBytes(*InstallRecordPath(folders, module),
                                   "QVINSTALL2\n1\n" + qvpeers::PackageCheck(package) + "\n" + id + "\nConsole");
            const fs::path left[] = {folders.appDir / ("QVConsole.tmp" + id + ".0"),
                                     folders.appDir / "fonts" / ("f01.bin.tmp" + id + ".4"),
                                     folders.appDir / kStagingFolder / ("QVPatcher.tmp" + id + ".3"),
                                     folders.appDir / ("readme.txt.bak" + id + ".7"),
                                     folders.cacheDir / ("_install_1_Console.rec.tmp" + id + ".9")};
            fs::create_directories(folders.appDir / "fonts");
            for (const auto& file : left)
                qvtest::WriteFileBytes(file, std::string(1 << 20, 'x'));
            for (const auto& file : live)
                qvtest::WriteFileBytes(file, "in use");
        };
        const auto expectOnlyLive = [&] {
            EXPECT_EQ(3, Leftovers()) << "only the live writers' files are left";
            for (const auto& file : live)
                EXPECT_TRUE(fs::exists(file)) << file;
        };

        // The next start finishes the module and leaves nothing of the killed installer.
        prepare();
        std::string message;
        EXPECT_EQ(1, NextStart(message)) << message;
        ExpectFiles(NewFiles());
        EXPECT_FALSE(HasInstallRecord(folders, module));
        expectOnlyLive();

        // Another updater's install removes them too, before any start; the killed installer's
        // module stays recorded for the next start to finish.
        prepare();
        CQVModule other(2, "Res");
        Cache(other, BuildModulePackage("1.0.0.2", {{1, "", "res.dat", "new res"}}));
        message.clear();
        ASSERT_EQ(0, InstallCachedPackage(folders, other, message)) << message;
        EXPECT_EQ("new res", qvtest::ReadFileBytes(folders.appDir / "res.dat"));
        EXPECT_TRUE(HasInstallRecord(folders, module));
        expectOnlyLive();
    }
}

TEST_F(ModulePackageTest, AFileThatCannotBeReplacedLeavesTheModuleWholeAndSaysWhy)
{
    // Targets that cannot be replaced (tests may run as root, so no permission tricks).
    struct Case {
        const char* what;
        PackageEntry blocked;
        const char* message;
    };
    const Case cases[] = {
        {"a sub-folder path runs through a file", {1, "plain", "x.txt", "new"}, "plain/x.txt: Not a directory"},
        {"the target is a folder", {1, "", "busy.dat", "new"}, "busy.dat: Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        fs::remove_all(folders.appDir / "busy.dat", ec);
        fs::create_directories(folders.appDir / "busy.dat");
        qvtest::WriteFileBytes(folders.appDir / "busy.dat" / "inside", "kept");
        qvtest::WriteFileBytes(folders.appDir / "plain", "a file");
        qvtest::WriteFileBytes(folders.appDir / "keep.txt", "old contents");
        CQVModule m(2, "Busy");
        m.m_strLVer = "1.0.0.1";
        Cache(m, BuildModulePackage("1.0.0.2", {{1, "", "keep.txt", "new contents"}, {1, "", "new.txt", "new"}, c.blocked}));
        std::string message;
        EXPECT_EQ(-1, InstallCachedPackage(folders, m, message));
        EXPECT_EQ(c.message, message);
        EXPECT_EQ("kept", qvtest::ReadFileBytes(folders.appDir / "busy.dat" / "inside"));
        EXPECT_EQ("a file", qvtest::ReadFileBytes(folders.appDir / "plain"));
        EXPECT_EQ("old contents", qvtest::ReadFileBytes(folders.appDir / "keep.txt"));
        EXPECT_FALSE(fs::exists(folders.appDir / "new.txt"));
        EXPECT_EQ("1.0.0.1", m.m_strLVer);
        EXPECT_FALSE(HasInstallRecord(folders, m));
        for (const auto& entry : fs::directory_iterator(folders.appDir)) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name.find(".tmp") == std::string::npos && name.find(".bak") == std::string::npos)
                << "no temporary or backup is left: " << name;
        }
    }
    // Once the folder is out of the way the module installs whole.
    fs::remove_all(folders.appDir / "busy.dat");
    CQVModule m(2, "Busy");
    Cache(m, BuildModulePackage("1.0.0.2", {{1, "", "keep.txt", "new contents"}, {1, "", "busy.dat", "new"}}));
    std::string message;
    ASSERT_EQ(0, InstallCachedPackage(folders, m, message)) << message;
    EXPECT_EQ("new", qvtest::ReadFileBytes(folders.appDir / "busy.dat"));
    EXPECT_EQ("new contents", qvtest::ReadFileBytes(folders.appDir / "keep.txt"));
}

TEST_F(ModulePackageTest, FromTheCacheACheckFailureAndAnInstallFailureAreTwoResults)
{
    const std::string good = BuildModulePackage("1.0.0.2", {{1, "", "QVConsole.exe", "new"}});
    struct Case {
        const char* name;
        std::string bytes;       // empty: nothing cached
        const char* recorded;    // the version the record says is cached
        CacheInstallResult result;
        const char* lver;
    };
    const Case cases[] = {
        {"nothing cached", "", "1.0.0.2", CacheInstallResult::NotCached, "1.0.0.1"},
        {"another version cached", good, "1.0.0.3", CacheInstallResult::NotCached, "1.0.0.1"},
        {"checks but does not unpack", WithTrailer(std::string(32, '\0')), "", CacheInstallResult::InstallFailed, "1.0.0.1"},
        {"published package", good, "1.0.0.2", CacheInstallResult::Installed, "1.0.0.2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CQVModule m(1, "Console");
        m.m_strLVer = "1.0.0.1";
        fs::remove(*CachedPackagePath(folders, m));
        if (!c.bytes.empty()) {
            Cache(m, c.bytes);
            m.m_strCCVer = c.recorded;
        }
        EXPECT_EQ(c.result, InstallFromCache(folders, m));
        EXPECT_EQ(c.lver, m.m_strLVer);
        EXPECT_EQ(!c.bytes.empty(), fs::exists(*CachedPackagePath(folders, m))) << "the cache file stays";
    }
    EXPECT_EQ("new", qvtest::ReadFileBytes(folders.appDir / "QVConsole"));
}

TEST_F(ModulePackageTest, AFinishedDownloadIsInstalledOnlyWhenWholeAndNew)
{
    const std::string good = BuildModulePackage("1.0.0.2", {{1, "", "QVConsole.exe", "new"}});
    CQVModule m(1, "Console");
    m.m_strLVer = "1.0.0.1";
    std::string message;

    Cache(m, good);
    m.m_strCCCheck.clear();
    EXPECT_EQ(DownloadInstallResult::Incomplete, InstallDownloaded(folders, m, message));
    Cache(m, good);
    m.m_nCCFLen = 0;
    EXPECT_EQ(DownloadInstallResult::Incomplete, InstallDownloaded(folders, m, message));

    Cache(m, good);
    m.m_strCCVer = "1.0.0.1A";
    m.m_strLVer = "1.0.0.1a";
    EXPECT_EQ(DownloadInstallResult::AlreadyInstalled, InstallDownloaded(folders, m, message));
    EXPECT_FALSE(fs::exists(folders.appDir / "QVConsole")) << "nothing installed";

    m.m_strLVer = "1.0.0.1";
    Cache(m, WithTrailer(std::string(32, '\0')));
    EXPECT_EQ(DownloadInstallResult::Failed, InstallDownloaded(folders, m, message));
    EXPECT_EQ("缓存文件解压失败!", message);
    EXPECT_EQ("1.0.0.1", m.m_strLVer);

    message.clear();
    Cache(m, good);
    EXPECT_EQ(DownloadInstallResult::Installed, InstallDownloaded(folders, m, message)) << message;
    EXPECT_EQ("1.0.0.2", m.m_strLVer);
    EXPECT_EQ("new", qvtest::ReadFileBytes(folders.appDir / "QVConsole"));
}

TEST_F(ModulePackageTest, CacheNamesComeOnlyFromPlainModuleNames)
{
    EXPECT_EQ(folders.cacheDir / "1_Console.bin", CachedPackagePath(folders, CQVModule(1, "Console")));
    EXPECT_FALSE(CachedPackagePath(folders, CQVModule(1, "../x")));
    EXPECT_FALSE(CachedPackagePath(folders, CQVModule(1, "a\\b")));
    EXPECT_FALSE(CachedPackagePath(folders, CQVModule(1, "")));
}

} // namespace
