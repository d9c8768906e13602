// The update window over a catalogue, headless: the first refresh, the button rule, updates
// from the cache and through downloads (Python's http.server), a disk that fills up at any
// write of an update, a file that cannot be replaced, a folder that cannot be written, package
// entries that would leave the program folder, another updater that hangs while it installs
// into the same folder, and the close box.
#include "common/sys/ScriptedMessageBoxes.h"
#include "common/sys/SingleInstance.h"
#include "common/sys/Process.h"
#include "common/text/qt/QtText.h"
#include "common/ui/PopupMenu.h"
#include "patcher/core/ClientPrograms.h"
#include "patcher/core/testhelpers/FileFaults.h"
#include "patcher/core/testhelpers/StoppedInstaller.h"
#include "patcher/shell/UpdateWnd.h"
#include "testpeers/CannedHttpServer.h"
#include "testpeers/FakeStore.h"
#include "testpeers/PackageHttpServer.h"
#include "tests/support/BuiltFile.h"
#include "tests/support/TestSupport.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <string>

using namespace qvpatcher;
namespace fs = std::filesystem;
using Col = CMyMainWnd::Column;

namespace {

// A file that cannot be replaced while this lives: immutable where the test may set the flag,
// otherwise through the file faults (FileFaults.h) as if it were.
class CImmutableFile {
public:
    // Tries the real flag first, which needs both the privilege and a file system that supports
    // it. The return value of SetFlag() decides which way is used, and the destructor undoes that
    // same way.
    explicit CImmutableFile(const fs::path& file) : m_file(file)
    {
        m_flagSet = SetFlag(true);
        if (!m_flagSet) {
            qvtest::FileFaults faults;
            faults.immutable = file.string();
            qvtest::SetFileFaults(faults);
        }
    }
    ~CImmutableFile()
    {
        // The flag has to be cleared, or the temporary folder could not be removed. The other
        // branch resets all file faults, not just this one, so a test should not keep other faults
        // set across the life of this object.
        if (m_flagSet)
            SetFlag(false);
        else
            qvtest::SetFileFaults({});
    }
    // A copy's destructor would make the file replaceable again while the original still lives.
    CImmutableFile(const CImmutableFile&) = delete;
    CImmutableFile& operator=(const CImmutableFile&) = delete;

private:
    bool SetFlag(bool on) const
    {
        // Opened for reading, because an immutable file cannot be opened for writing and the flag
        // must also be cleared through this function.
        const int fd = ::open(m_file.c_str(), O_RDONLY | O_CLOEXEC);
        int flags = 0;
        bool ok = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        // Changes one bit and keeps the file's other flags. With 0x80000 read and FS_IMMUTABLE_FL
        // being 0x10, setting gives 0x80010 and clearing gives 0x80000 again.
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        // Skipped when the flags could not be read; writing then would replace the file's real
        // flags with ones built from 0.
        ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        if (fd >= 0)
            ::close(fd);
        return ok;
    }

    fs::path m_file;
    bool m_flagSet = false;
};

// A folder that cannot be written while this lives. As root: a read-only mount over it, in a
// mount namespace of this thread's own (the install runs on this thread; nothing leaks to the
// machine's mounts). Other users: the folder without write permission. Unavailable() says why
// neither could be made.
class CReadOnlyFolder {
public:
    // After construction either the folder refuses writes and Reason() is set, or Unavailable() is
    // not empty and the folder is unchanged. A test has to ask Unavailable() before it relies on
    // the object.
    explicit CReadOnlyFolder(const fs::path& folder) : m_folder(folder)
    {
        // Permission bits do not hold root back, so root needs the mount below; for other users
        // mode 0555 still allows listing and entering but no new, renamed or removed entries.
        if (::geteuid() != 0) {
            fs::permissions(folder, fs::perms(0555));
            m_chmod = true;
            m_reason = "Permission denied";
            return;
        }
        // The order matters: first a namespace of this thread's own, then private propagation so
        // that the mount stays inside it, then the read-only tmpfs. The first call that fails
        // stops the chain, and errno tells why. While mounted, the tmpfs hides what the folder
        // held.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("qvtest", folder.c_str(), "tmpfs", MS_RDONLY | MS_NOSUID | MS_NODEV, "size=64k") != 0) {
            m_unavailable = std::string("no read-only mount here: ") + std::strerror(errno);
            return;
        }
        m_mounted = true;
        // The text differs from the one for other users because a read-only mount answers with
        // EROFS and a missing write permission with EACCES.
        m_reason = "Read-only file system";
    }
    ~CReadOnlyFolder()
    {
        // MNT_DETACH takes the mount away even if something still has it in use. The thread stays
        // in its own mount namespace afterwards; just the mount is undone.
        if (m_mounted)
            ::umount2(m_folder.c_str(), MNT_DETACH);
        // Sets 0755 rather than the mode found before, so the class suits folders the test made
        // itself.
        if (m_chmod)
            fs::permissions(m_folder, fs::perms(0755));
    }
    CReadOnlyFolder(const CReadOnlyFolder&) = delete;
    CReadOnlyFolder& operator=(const CReadOnlyFolder&) = delete;

    const std::string& Unavailable() const { return m_unavailable; }
    // The system's text of the error a write into the folder meets.
    const std::string& Reason() const { return m_reason; }

private:
    fs::path m_folder;
    bool m_mounted = false;
    bool m_chmod = false;
    std::string m_reason;
    std::string m_unavailable;
};

// Temporaries and backups below the folder.
int Leftovers(const fs::path& folder)
{
    int n = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // The condition adds 1 or 0, so a name with both marks counts once. The marks are looked
        // for anywhere in the name: \"f4.dat.tmp\" and \"f4.tmp.1\" each count 1, \"f4.dat\"
        // counts 0.
        n += name.find(".tmp") != std::string::npos || name.find(".bak") != std::string::npos;
    }
    return n;
}

// Drives the window without the application around it: Publish() plays the store's list,
// CacheAsPublished() an earlier download, and the services in Make() answer in place of the frame
// and the client programs.
class UpdateWndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("QV_RUNTIME_DIR", (temp.path() / "run").c_str(), 1);
        folders.appDir = temp.path() / "app";
        folders.cacheDir = folders.appDir / "QVStoreCache" / "ClientModules";
        fs::create_directories(folders.cacheDir);
        // The servers of the tests serve www, so this sub-folder is what the path /qvmodulesv10/
        // of the download base leads to.
        fs::create_directories(temp.path() / "www" / "qvmodulesv10");
    }
    void TearDown() override
    {
        // The window goes first, while the runtime folder is still set and the catalogue it points
        // to still exists.
        wnd.reset();
        unsetenv("QV_RUNTIME_DIR");
    }

    // The default base names port 1, for tests that must get along without a package server. A
    // test that downloads passes its server's address instead.
    void Make(const std::string& base = "http://127.0.0.1:1/qvmodulesv10/")
    {
        CMyMainWnd::Services s;
        s.catalog = &catalog;
        s.folders = folders;
        s.downloadBase = base;
        s.requestQuit = [this] { ++quitRequests; };
        // closeAnswer is read when the window asks, so a test can change it after Make(). 0 lets
        // the update go on; 1 stands for a user who declines to close the programs.
        s.closeClientPrograms = [this](QObject*) { return closeAnswer; };
        wnd = std::make_unique<CMyMainWnd>(std::move(s));
        wnd->StartDownloader();
    }
    // A published module; its package goes to the package server's folder.
    CQVModule* Publish(std::int32_t kind, const std::string& name, const std::string& package,
                       const std::string& lver = "1.0.0.1")
    {
        // The name has the form the downloader asks for: kind 1 and name \"Console\" give
        // \"1_Console.bin\".
        qvtest::WriteFileBytes(temp.path() / "www" / "qvmodulesv10" / (std::to_string(kind) + "_" + name + ".bin"),
                               package);
        // Tests keep this pointer while they publish further modules, so they rely on the
        // catalogue leaving its records where they are.
        CQVModule* m = catalog.FindOrAdd(kind, name);
        m->m_strLVer = lver;
        m->m_strPVer = "1.0.0.2";
        m->m_nPFLen = static_cast<std::int32_t>(package.size());
        // Length and check are taken from the very bytes served, so a download passes verification
        // unless a test alters one of them.
        m->m_strPCheck = qvpeers::PackageCheck(package);
        return m;
    }
    // The file alone is not enough: the record's cache version, check and length must also equal
    // the published ones for the package to count as the one wanted.
    void CacheAsPublished(CQVModule* m, const std::string& package)
    {
        qvtest::WriteFileBytes(*CachedPackagePath(folders, *m), package);
        m->m_strCCVer = m->m_strPVer;
        m->m_strCCCheck = m->m_strPCheck;
        m->m_nCCFLen = m->m_nPFLen;
    }
    // For states that come from the download thread's reports, which reach the row through the
    // event loop. An install from the cache is finished when the click returns and needs no such
    // wait.
    bool WaitState(const CQVModule* m, const std::string& state)
    {
        return qvtest::WaitFor([&] { return wnd->CellText(m, Col::kColState) == state; }, std::chrono::seconds(30));
    }

    qvtest::TempDir temp;
    PatcherFolders folders;
    TModuleCatalog catalog;
    std::unique_ptr<CMyMainWnd> wnd;
    int quitRequests = 0;
    int closeAnswer = 0;
};

TEST_F(UpdateWndTest, TheFirstRefreshChecksTheUpdatableModulesAndShowsTheWindow)
{
    const std::string package = qvpeers::BuildModulePackage("1.0.0.2", {});
    CQVModule* old = Publish(1, "Console", package);
    CQVModule* current = Publish(2, "Fonts", package, "1.0.0.2");
    Make();
    // Building the window neither shows it nor enables the update; both come with the first
    // refresh.
    EXPECT_FALSE(wnd->isVisible());
    EXPECT_FALSE(wnd->IsUpdateEnabled());
    EXPECT_EQ("AAAA", wnd->StatusText());
    wnd->RefreshList();
    EXPECT_TRUE(wnd->isVisible());
    EXPECT_TRUE(wnd->IsChecked(old));
    EXPECT_FALSE(wnd->IsChecked(current));
    EXPECT_EQ("可以更新", wnd->CellText(old, Col::kColInfo));
    EXPECT_EQ("软件模块", wnd->CellText(old, Col::kColKind));
    EXPECT_EQ("资源模块", wnd->CellText(current, Col::kColKind));
    EXPECT_EQ("1.0.0.1", wnd->CellText(old, Col::kColLVer));
    EXPECT_EQ("1.0.0.2", wnd->CellText(old, Col::kColPVer));
    EXPECT_TRUE(wnd->IsUpdateEnabled());

    wnd->OnSelectNone();
    EXPECT_FALSE(wnd->IsUpdateEnabled()) << "no checked row";
    wnd->OnSelectAll();
    EXPECT_TRUE(wnd->IsUpdateEnabled());
    wnd->OnSelectNone();
    // The checked module is the current one and the updatable one stays unchecked. The button is
    // enabled all the same, as its two conditions need not meet in one row.
    wnd->SetChecked(current, true);
    EXPECT_TRUE(wnd->IsUpdateEnabled()) << "a checked row and an updatable record somewhere";

    // Later refreshes only update the texts and add rows.
    wnd->OnSelectNone();
    // Hidden on purpose, so that a refresh which showed the window again would be noticed.
    wnd->hide();
    CQVModule* added = Publish(1, "Hub", package);
    old->m_strPVer = "1.0.0.3";
    wnd->RefreshList();
    EXPECT_FALSE(wnd->isVisible());
    EXPECT_FALSE(wnd->IsChecked(old));
    // This module is updatable, but its box stays empty: the first refresh alone checks boxes, so
    // a later one does not override what the user chose.
    EXPECT_FALSE(wnd->IsChecked(added));
    EXPECT_EQ("1.0.0.3", wnd->CellText(old, Col::kColPVer));
    EXPECT_EQ("Hub", wnd->CellText(added, Col::kColName));
}

// The menu acts on the row under the cursor: below the rows no module is chosen, whatever was
// selected before, and no menu offers to install it.
TEST_F(UpdateWndTest, ARightClickOffTheRowsOffersNothingForTheRowSelectedBefore)
{
    const std::string package = qvpeers::BuildModulePackage("1.0.0.2", {});
    CQVModule* first = Publish(1, "Console", package);
    Publish(1, "Hub", package);
    Make();
    wnd->RefreshList();
    auto* list = wnd->findChild<QTreeWidget*>();
    ASSERT_NE(list, nullptr);
    std::vector<std::vector<std::string>> offered;
    // Stands in for the menu's own loop, which would wait for a user. It notes the entries and
    // returns no action, as if the menu had been dismissed; a separator is noted as \"-\".
    qvui::CScopedPopupMenuRunner runner([&](QMenu& menu, const QPoint&) -> QAction* {
        std::vector<std::string> texts;
        for (QAction* a : menu.actions())
            texts.push_back(a->isSeparator() ? "-" : qvtext::QStringToGbk(a->text()));
        offered.push_back(std::move(texts));
        return nullptr;
    });

    // A row is selected beforehand, so a menu that went by the selection instead of the cursor
    // would show up as an entry in offered.
    list->setCurrentItem(wnd->FindRow(first));
    const QPoint below(10, list->viewport()->height() - 4);
    // Makes sure that the point, 4 pixels above the lower edge, really lies below the two rows;
    // otherwise the check would test nothing.
    ASSERT_EQ(list->itemAt(below), nullptr);
    emit list->customContextMenuRequested(below);
    EXPECT_TRUE(offered.empty());
    EXPECT_TRUE(list->selectedItems().isEmpty());

    // The signal is emitted with a point inside the row. No mouse press happens here, so the
    // selection it would make is set by hand.
    const QPoint onFirst = list->visualItemRect(wnd->FindRow(first)).center();
    list->setCurrentItem(wnd->FindRow(first)); // what the right press on the row does
    emit list->customContextMenuRequested(onFirst);
    // Exactly one menu in total, which also confirms that the click below the rows opened none.
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0], (std::vector<std::string>{"下载安装", "-", "详情"}));
}

TEST_F(UpdateWndTest, APublishedPackageInTheCacheIsInstalledWithoutADownload)
{
    const std::string package = qvpeers::BuildModulePackage("1.0.0.2", {{1, "", "a.txt", "from the cache"}});
    CQVModule* m = Publish(2, "Res", package);
    CacheAsPublished(m, package);
    // With the served file gone and a base where no server is set up, the cache is the one source
    // left for the package.
    fs::remove(temp.path() / "www" / "qvmodulesv10" / "2_Res.bin");
    Make();
    wnd->RefreshList();
    wnd->OnUpdateAll();
    // Checked without a wait: an install from the cache runs inside OnUpdateAll(), and the queue
    // stays empty.
    EXPECT_EQ("安装完成", wnd->CellText(m, Col::kColState));
    EXPECT_EQ("1.0.0.2", wnd->CellText(m, Col::kColLVer));
    // The note that an update is available goes away with the new version.
    EXPECT_EQ("", wnd->CellText(m, Col::kColInfo));
    EXPECT_EQ("from the cache", qvtest::ReadFileBytes(folders.appDir / "a.txt"));
    EXPECT_TRUE(wnd->Downloader().IsEmpty());

    // Current now: "下载安装" asks first; No changes nothing, Yes installs from the cache again.
    qvtest::WriteFileBytes(folders.appDir / "a.txt", "changed");
    {
        // The scripted box answers the question, and Count() and LastText() show that it was asked
        // once and with which text.
        qvsys::CScriptedMessageBoxes boxes({qvsys::IDNO});
        wnd->OnDownloadInstall(m);
        ASSERT_EQ(1u, boxes.Count());
        EXPECT_EQ("已经是最新版本,是否重新安装?", boxes.LastText());
        EXPECT_EQ("changed", qvtest::ReadFileBytes(folders.appDir / "a.txt"));
    }
    {
        qvsys::CScriptedMessageBoxes boxes({qvsys::IDYES});
        wnd->OnDownloadInstall(m);
        EXPECT_EQ("from the cache", qvtest::ReadFileBytes(folders.appDir / "a.txt"));
    }
    // Declining to close the client programs stops the update before anything happens.
    closeAnswer = 1;
    qvtest::WriteFileBytes(folders.appDir / "a.txt", "changed");
    qvsys::CScriptedMessageBoxes boxes({qvsys::IDYES});
    wnd->OnDownloadInstall(m);
    // The question is not even reached, although a Yes was ready: closing the client programs
    // comes first, and declining ends the action.
    EXPECT_EQ(0u, boxes.Count());
    EXPECT_EQ("changed", qvtest::ReadFileBytes(folders.appDir / "a.txt"));
}

TEST_F(UpdateWndTest, ADownloadedPackageIsInstalledAndStagesTheUpdatersFiles)
{
    qvpeers::CPackageHttpServer http;
    ASSERT_TRUE(http.Start(temp.path() / "www"));
    // Package names are Windows names, and the install maps them: \"QVConsole.exe\" becomes
    // \"QVConsole\" and \"QVPatcherLink.dll\" becomes \"QVPatcherLink.so\". The last two belong to
    // the running updater and take the way through the staging folder.
    const std::string package = qvpeers::BuildModulePackage(
        "1.0.0.2", {{1, "", "QVConsole.exe", std::string(150000, 'c')},
                    {1, "", "QVPatcher.exe", "new updater"},
                    {1, "", "QVPatcherLink.dll", "new mailbox"}});
    CQVModule* m = Publish(1, "Console", package);
    qvtest::WriteFileBytes(folders.appDir / "QVPatcher", "old updater");
    Make(http.BaseUrl("/qvmodulesv10/"));
    wnd->RefreshList();
    wnd->OnUpdateAll();
    EXPECT_FALSE(wnd->IsUpdateEnabled()) << "a download is queued";
    ASSERT_TRUE(WaitState(m, "安装完成")) << wnd->CellText(m, Col::kColState) << wnd->CellText(m, Col::kColDownload);
    EXPECT_EQ("100.00", wnd->CellText(m, Col::kColDownload));
    EXPECT_EQ("1.0.0.2", wnd->CellText(m, Col::kColLVer));
    // After a download the cache fields match the published ones, so a repeated install could use
    // the cached package.
    EXPECT_EQ("1.0.0.2", m->m_strCCVer);
    EXPECT_EQ(m->m_strPCheck, m->m_strCCCheck);
    EXPECT_TRUE(catalog.m_bChanged);
    EXPECT_EQ(std::string(150000, 'c'), qvtest::ReadFileBytes(folders.appDir / "QVConsole"));
    EXPECT_EQ("old updater", qvtest::ReadFileBytes(folders.appDir / "QVPatcher")) << "the updater never replaces itself";
    // Staged where the console's next start takes them from.
    EXPECT_EQ("new updater", qvtest::ReadFileBytes(folders.appDir / kStagingFolder / "QVPatcher"));
    EXPECT_EQ("new mailbox", qvtest::ReadFileBytes(folders.appDir / kStagingFolder / "QVPatcherLink.so"));
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->Downloader().IsEmpty(); }));
    // Called directly instead of waiting for the timer. The queue is empty by now, so the disabled
    // button must come from the lack of an updatable module and not from a running download.
    wnd->UpdateButtonState();
    EXPECT_FALSE(wnd->IsUpdateEnabled()) << "nothing is updatable any more";
}

TEST_F(UpdateWndTest, FailedDownloadsShowInTheirRow)
{
    qvpeers::CPackageHttpServer http;
    ASSERT_TRUE(http.Start(temp.path() / "www"));
    const std::string package = qvpeers::BuildModulePackage("1.0.0.2", {{1, "", "x.txt", "x"}});
    CQVModule* missing = Publish(1, "Missing", package);
    // The record still offers the module while its file is gone from the server, which answers
    // 404.
    fs::remove(temp.path() / "www" / "qvmodulesv10" / "1_Missing.bin");
    CQVModule* other = Publish(1, "Other", package);
    // The package served is intact, but its check differs from this one, so the download completes
    // and then fails its verification.
    other->m_strPCheck = std::string(32, 'A'); // the store publishes another package
    Make(http.BaseUrl("/qvmodulesv10/"));
    wnd->RefreshList();
    wnd->OnUpdateAll();
    ASSERT_TRUE(WaitState(missing, "下载错误"));
    EXPECT_EQ("请求响应错误! Err=404", wnd->CellText(missing, Col::kColDownload));
    EXPECT_FALSE(fs::exists(folders.cacheDir / "1_Missing.bin"));
    ASSERT_TRUE(WaitState(other, "下载错误"));
    EXPECT_EQ("打开文件,验证数据失败! Err=-9", wnd->CellText(other, Col::kColDownload));
    // A package that failed the check must not stay in the cache, where a later install could pick
    // it up.
    EXPECT_FALSE(fs::exists(folders.cacheDir / "1_Other.bin"));
    EXPECT_FALSE(fs::exists(folders.appDir / "x.txt"));
    // The timer's button rule enables the update again once the queue is empty.
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->IsUpdateEnabled(); }));
}

TEST_F(UpdateWndTest, AFullDiskAtAnyWriteLeavesTheModuleWholeAndOfferedUntilThereIsRoom)
{
    qvpeers::CPackageHttpServer http;
    ASSERT_TRUE(http.Start(temp.path() / "www"));
    // A real program, so the test shows that the module still runs; the new one is the same
    // program with bytes after it.
    const std::string program = qvtest::ReadFileBytes("/bin/true");
    ASSERT_FALSE(program.empty());
    // Bytes after the end of an ELF program do not keep it from running, so old and new both run
    // and still differ in content.
    const std::string newProgram = program + std::string(70000, 'n');
    const std::string package = qvpeers::BuildModulePackage(
        "1.0.0.2", {{1, "", "Tool.exe", newProgram}, {1, "bin", "Helper.exe", program}, {1, "", "readme.txt", "new"}});
    CQVModule* m = Publish(1, "Tools", package);
    qvtest::WriteFileBytes(folders.appDir / "Tool", program);
    // The old program needs its execute permission, because runs() starts it after each failed
    // round.
    fs::permissions(folders.appDir / "Tool", fs::perms(0755));
    qvtest::WriteFileBytes(folders.appDir / "readme.txt", "old");
    Make(http.BaseUrl("/qvmodulesv10/"));
    wnd->RefreshList();
    // True if the program starts, ends within the limit and exits with 0. A program cut short by a
    // full disk would fail one of these.
    const auto runs = [](const fs::path& tool) {
        const pid_t pid = qvsys::StartProcess(tool, {});
        if (pid <= 0 || !qvsys::WaitProcessEnd(pid, qvtest::Patient(qvtest::kWaitLimit)))
            return false;
        const int status = qvsys::ChildExitStatus(pid);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    // One click with the disk full from the n-th file write on (the download's, the
    // record's or a module file's); every report handled before the fault is lifted.
    const auto update = [&](long n) {
        m->m_strCCVer.clear(); // each round downloads again
        qvtest::FileFaults faults;
        // Writes 1 to n-1 succeed and those from n on fail. Raising n by one per round thus moves
        // the full disk through the update, from the download to the last module file.
        faults.failWritesFrom = n;
        qvtest::SetFileFaults(faults);
        wnd->OnUpdateAll();
        const bool done = qvtest::WaitFor([&] { return wnd->Downloader().IsEmpty(); });
        // Handles the reports still waiting in the window's queue. The install follows from the
        // report of the finished download, so it must run before the fault is lifted or it would
        // meet a disk with room.
        wnd->OnMessage(WM_PATCHER_PROGRESS, 0, 0);
        qvtest::SetFileFaults({});
        return done;
    };

    long n = 1;
    int downloadsFull = 0;
    std::set<std::string> named; // the files the install's rows named
    // Ends at the first n beyond the update's last write. The limit of 40 stops a loop in which
    // the update does not succeed; the state checked after the loop then fails.
    for (; n < 40; ++n) {
        SCOPED_TRACE("full from write " + std::to_string(n));
        ASSERT_TRUE(update(n));
        const std::string state = wnd->CellText(m, Col::kColState);
        if (state == "安装完成")
            break; // no write of the update was left to fail
        // A fault during the download shows in the download column. A later one belongs to the
        // install and shows in the info column, together with the file's name.
        if (state == "下载错误") {
            ++downloadsFull;
            EXPECT_EQ("磁盘空间不足", wnd->CellText(m, Col::kColDownload));
        } else {
            EXPECT_EQ("安装错误", state);
            const std::string info = wnd->CellText(m, Col::kColInfo);
            const std::string why = ": 磁盘空间不足";
            EXPECT_TRUE(info.size() > why.size() && info.compare(info.size() - why.size(), why.size(), why) == 0) << info;
            // Cuts the reason off: \"Tool: 磁盘空间不足\" leaves \"Tool\". The min keeps the length from
            // wrapping below zero when the text is shorter than the expected ending, since the
            // check above does not stop the test.
            named.insert(info.substr(0, info.size() - std::min(info.size(), why.size())));
        }
        EXPECT_EQ(program, qvtest::ReadFileBytes(folders.appDir / "Tool"));
        EXPECT_EQ("old", qvtest::ReadFileBytes(folders.appDir / "readme.txt"));
        // This folder comes with the package, so an install that fails has to take it away again
        // along with the file in it.
        EXPECT_FALSE(fs::exists(folders.appDir / "bin"));
        EXPECT_TRUE(runs(folders.appDir / "Tool"));
        for (const auto& entry : fs::recursive_directory_iterator(folders.appDir))
            EXPECT_EQ(std::string::npos, entry.path().filename().string().find(".tmp")) << entry.path();
        // The failed install was undone, so no record may remain: the next start would otherwise
        // replay it.
        EXPECT_FALSE(HasInstallRecord(folders, *m));
        EXPECT_EQ("1.0.0.1", wnd->CellText(m, Col::kColLVer));
        wnd->UpdateButtonState();
        EXPECT_TRUE(wnd->IsUpdateEnabled()) << "the update is still offered";
    }
    EXPECT_GE(downloadsFull, 1) << "the download met a full disk";
    // The names are relative to the program folder and are those of the installed files, not of
    // the package entries. The comparison needs the exact set: every one of the four was hit by
    // some n, and no other file was named.
    const std::set<std::string> files = {"QVStoreCache/ClientModules/_install_1_Tools.rec", "Tool", "bin/Helper",
                                         "readme.txt"};
    EXPECT_EQ(files, named) << "the record and each of three files met a full disk, and the row named it";
    // With room, the one click installed the module whole.
    EXPECT_EQ("安装完成", wnd->CellText(m, Col::kColState));
    EXPECT_EQ("1.0.0.2", wnd->CellText(m, Col::kColLVer));
    EXPECT_EQ(newProgram, qvtest::ReadFileBytes(folders.appDir / "Tool"));
    EXPECT_EQ("new", qvtest::ReadFileBytes(folders.appDir / "readme.txt"));
    EXPECT_TRUE(runs(folders.appDir / "Tool"));
    EXPECT_TRUE(runs(folders.appDir / "bin" / "Helper"));
}

TEST_F(UpdateWndTest, AFileThatCannotBeReplacedLeavesTheModuleOldAndItsRowNamesTheFile)
{
    qvpeers::CPackageHttpServer http;
    ASSERT_TRUE(http.Start(temp.path() / "www"));
    // Ten files, every other one in a sub-folder.
    std::vector<qvpeers::PackageEntry> entries;
    // Runs parallel to entries: files[i] is where entries[i] is installed. For i = 3 that is
    // \"data/f3.dat\", for i = 4 \"f4.dat\".
    std::vector<fs::path> files;
    for (int i = 0; i < 10; ++i) {
        const std::string name = "f" + std::to_string(i) + ".dat";
        entries.push_back({1, i % 2 ? "data" : "", name, "new " + std::to_string(i) + std::string(5000, 'n')});
        files.push_back(i % 2 ? folders.appDir / "data" / name : folders.appDir / name);
    }
    CQVModule* m = Publish(1, "Console", qvpeers::BuildModulePackage("1.0.0.2", entries));
    fs::create_directories(folders.appDir / "data");
    // Each case ends with the module fully installed, so the next one has to put back both the old
    // files and the old version; with the new version left in place nothing would be updatable.
    const auto putOld = [&] {
        for (std::size_t i = 0; i < files.size(); ++i)
            qvtest::WriteFileBytes(files[i], "old " + std::to_string(i));
        m->m_strLVer = "1.0.0.1";
    };
    Make(http.BaseUrl("/qvmodulesv10/"));
    wnd->RefreshList();

    struct Case {
        std::size_t blocked;
        const char* shown; // the file as the row names it
    };
    // The first, a middle and the last file are blocked. With the last one, nine other files come
    // before it and must all still be old afterwards. It lies in the sub-folder, so the row has to
    // name the folder as well.
    const Case cases[] = {{0, "f0.dat"}, {4, "f4.dat"}, {9, "data/f9.dat"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        putOld();
        {
            CImmutableFile block(files[c.blocked]);
            wnd->OnUpdateAll(); // from the cache when it holds the package, then by a download
            ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->Downloader().IsEmpty(); }));
            // The queue can be empty while the last report is still waiting. Handling it here
            // makes sure that the install has been tried while the block is in place.
            wnd->OnMessage(WM_PATCHER_PROGRESS, 0, 0);
            EXPECT_EQ("安装错误", wnd->CellText(m, Col::kColState));
            const std::string why = std::string(c.shown) + ": Operation not permitted";
            EXPECT_EQ(why, wnd->CellText(m, Col::kColInfo));
            EXPECT_EQ(why, wnd->CellToolTip(m, Col::kColInfo)) << "shown whole where the column is too narrow";
            // All ten are compared, because a failure at one file must not leave the files before
            // it new.
            for (std::size_t i = 0; i < files.size(); ++i)
                EXPECT_EQ("old " + std::to_string(i), qvtest::ReadFileBytes(files[i])) << files[i];
            EXPECT_EQ(0, Leftovers(folders.appDir)) << "no temporary or backup is left";
            EXPECT_FALSE(HasInstallRecord(folders, *m));
            EXPECT_EQ("1.0.0.1", wnd->CellText(m, Col::kColLVer));
            wnd->UpdateButtonState();
            EXPECT_TRUE(wnd->IsUpdateEnabled()) << "the update is still offered";
        }
        // The block lifted, one click installs the module whole from the cache.
        wnd->OnUpdateAll();
        // No wait is needed: the failed attempt left the verified package in the cache, and the
        // install from there ends within the click.
        EXPECT_EQ("安装完成", wnd->CellText(m, Col::kColState));
        EXPECT_EQ("1.0.0.2", wnd->CellText(m, Col::kColLVer));
        EXPECT_TRUE(wnd->Downloader().IsEmpty());
        for (std::size_t i = 0; i < files.size(); ++i)
            EXPECT_EQ(entries[i].content, qvtest::ReadFileBytes(files[i])) << files[i];
        EXPECT_EQ(0, Leftovers(folders.appDir));
    }
}

TEST_F(UpdateWndTest, AFolderThatCannotBeWrittenLeavesTheModuleOldAndItsRowNamesTheFile)
{
    qvpeers::CPackageHttpServer http;
    ASSERT_TRUE(http.Start(temp.path() / "www"));
    // The file in the blocked folder is the second entry, so \"readme.txt\" comes first and shows
    // whether the install leaves a module half new. \"modbus.dll\" is installed as \"modbus.so\",
    // the name the row must show.
    CQVModule* m = Publish(1, "Console", qvpeers::BuildModulePackage("1.0.0.2", {{1, "", "readme.txt", "new readme"},
                                                                                 {1, "drivers", "modbus.dll", "new driver"}}));
    qvtest::WriteFileBytes(folders.appDir / "readme.txt", "old readme");
    fs::create_directories(folders.appDir / "drivers");
    Make(http.BaseUrl("/qvmodulesv10/"));
    wnd->RefreshList();
    {
        CReadOnlyFolder readOnly(folders.appDir / "drivers");
        // Without the means to make the folder read-only the test would prove nothing, so it is
        // skipped with the reason.
        if (!readOnly.Unavailable().empty())
            GTEST_SKIP() << readOnly.Unavailable();
        wnd->OnUpdateAll();
        ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->Downloader().IsEmpty(); }));
        wnd->OnMessage(WM_PATCHER_PROGRESS, 0, 0);
        EXPECT_EQ("安装错误", wnd->CellText(m, Col::kColState));
        // The reason depends on how the folder was blocked, so it is taken from the helper and not
        // written out here.
        const std::string why = "drivers/modbus.so: " + readOnly.Reason();
        EXPECT_EQ(why, wnd->CellText(m, Col::kColInfo));
        EXPECT_EQ(why, wnd->CellToolTip(m, Col::kColInfo));
        EXPECT_EQ("old readme", qvtest::ReadFileBytes(folders.appDir / "readme.txt"));
        EXPECT_EQ(0, Leftovers(folders.appDir));
        EXPECT_FALSE(HasInstallRecord(folders, *m));
        EXPECT_EQ("1.0.0.1", wnd->CellText(m, Col::kColLVer));
        // The module remains updatable, which is what lets the same click work once the folder can
        // be written.
        EXPECT_TRUE(m->IsUpdatable());
    }
    // Writable again, one click installs the module from the cache.
    wnd->OnUpdateAll();
    EXPECT_EQ("安装完成", wnd->CellText(m, Col::kColState));
    EXPECT_EQ("new driver", qvtest::ReadFileBytes(folders.appDir / "drivers" / "modbus.so"));
    EXPECT_EQ("new readme", qvtest::ReadFileBytes(folders.appDir / "readme.txt"));
}

TEST_F(UpdateWndTest, AnEntryThatWouldLeaveTheProgramFolderIsRefusedAndItsRowSaysWhy)
{
    qvpeers::CPackageHttpServer http;
    ASSERT_TRUE(http.Start(temp.path() / "www"));
    struct Case {
        const char* module;
        qvpeers::PackageEntry entry;
        const char* why;
    };
    // Three ways out of the folder: steps to the parent, a rooted Unix path and a Windows drive.
    // The expected texts keep the entry's own name with its backslash and \".dll\", unlike other
    // install errors, which name the installed file.
    const Case cases[] = {
        {"Up", {1, "..\\..", "evil.dll", "x"}, "..\\..\\evil.dll: path outside the program folder"},
        {"Rooted", {1, "/tmp", "evil.conf", "x"}, "/tmp\\evil.conf: path outside the program folder"},
        {"Drive", {1, "C:\\Windows", "evil.dll", "x"}, "C:\\Windows\\evil.dll: path outside the program folder"},
    };
    std::vector<CQVModule*> modules;
    // Each package starts with a harmless entry, so the checks can show that one refused entry
    // keeps the whole module out, including what precedes it.
    for (const auto& c : cases)
        modules.push_back(Publish(
            2, c.module, qvpeers::BuildModulePackage("1.0.0.2", {{1, "", std::string(c.module) + ".dat", "ok"}, c.entry})));
    Make(http.BaseUrl("/qvmodulesv10/"));
    wnd->RefreshList();
    wnd->OnUpdateAll();
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->Downloader().IsEmpty(); }));
    wnd->OnMessage(WM_PATCHER_PROGRESS, 0, 0);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].module);
        EXPECT_EQ("安装错误", wnd->CellText(modules[i], Col::kColState));
        EXPECT_EQ(cases[i].why, wnd->CellText(modules[i], Col::kColInfo));
        EXPECT_EQ(cases[i].why, wnd->CellToolTip(modules[i], Col::kColInfo));
        EXPECT_EQ("1.0.0.1", wnd->CellText(modules[i], Col::kColLVer));
        // The harmless first entry must be absent too; a module is installed whole or not at all.
        EXPECT_FALSE(fs::exists(folders.appDir / (std::string(cases[i].module) + ".dat"))) << "nothing of the module";
    }
    EXPECT_FALSE(fs::exists(temp.path() / "evil.so"));
    EXPECT_FALSE(fs::exists("/tmp/evil.conf"));
    EXPECT_EQ(0, Leftovers(folders.appDir));
}

TEST_F(UpdateWndTest, AnotherUpdatersInstallLeavesTheWindowAnsweringAndTheModuleOffered)
{
    qvpeers::CPackageHttpServer http;
    ASSERT_TRUE(http.Start(temp.path() / "www"));
    const std::string package = qvpeers::BuildModulePackage(
        "1.0.0.2", {{1, "", "QVConsole.exe", std::string(100000, 'n')}, {1, "", "readme.txt", "new readme"}});
    CQVModule* m = Publish(1, "Console", package);
    qvtest::WriteFileBytes(folders.appDir / "QVConsole", "old console");
    qvtest::WriteFileBytes(folders.appDir / "readme.txt", "old readme");

    // Another updater (another runtime folder, this program folder) installs another module
    // and hangs with its record written, holding the install lock.
    qvtest::WriteFileBytes(folders.cacheDir / "2_Fonts.bin",
                           qvpeers::BuildModulePackage("1.0.0.2", {{1, "", "fonts.dat", "new fonts"}}));
    // A separate process, as a second updater would be. It gets the same program and cache folders
    // but its own runtime folder, so nothing but the install lock in the shared folder stands
    // between the two.
    qvtest::CStoppedInstaller holder(QV_INSTALL_CHILD,
                                     {folders.appDir.string(), folders.cacheDir.string(), "2", "Fonts",
                                      (temp.path() / "holder").string()},
                                     4, std::chrono::seconds(60));
    // The holder has to be stopped before the window starts its update; otherwise the window might
    // find the lock free and install.
    ASSERT_TRUE(holder.WaitStopped());

    // The window's event loop: a tick every 100 ms, and the longest time between two.
    QTimer ticker;
    int ticks = 0;
    auto last = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration longest{};
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const auto now = std::chrono::steady_clock::now();
        // A handler that blocks the loop delays the next tick and shows as a gap. Ticks at 100 ms
        // and then at 2600 ms would give 2500 ms, more than the two seconds allowed below.
        longest = std::max(longest, now - last);
        last = now;
        ++ticks;
    });
    ticker.start(100);

    Make(http.BaseUrl("/qvmodulesv10/"));
    wnd->RefreshList();
    wnd->OnUpdateAll();
    // The download itself is not held up by the other updater; the install after it is, so the row
    // ends in a waiting state and not in an error.
    ASSERT_TRUE(WaitState(m, "等待安装")) << wnd->CellText(m, Col::kColState);
    EXPECT_EQ(kInstallBusyText, wnd->CellText(m, Col::kColInfo));
    EXPECT_EQ(kInstallBusyText, wnd->CellToolTip(m, Col::kColInfo));
    EXPECT_EQ("1.0.0.1", wnd->CellText(m, Col::kColLVer));
    EXPECT_EQ("old console", qvtest::ReadFileBytes(folders.appDir / "QVConsole"));
    // Being busy is no failure of the module: its version and files are the old ones, and it stays
    // updatable for the next click.
    EXPECT_TRUE(m->IsUpdatable());
    EXPECT_TRUE(qvtest::WaitFor([&] { return wnd->IsUpdateEnabled(); })) << "the button is offered again";

    // A click while the other updater still installs: no second download, the row says why.
    wnd->OnUpdateAll();
    // Checked right after the click. The package is already in the cache, so the click must not
    // queue it a second time.
    EXPECT_TRUE(wnd->Downloader().IsEmpty());
    EXPECT_EQ("等待安装", wnd->CellText(m, Col::kColState));
    const int before = ticks;
    // Ten more ticks, about a second, after the click. A gap is measured when the next tick comes,
    // so a click that had blocked the loop enters longest before it is compared.
    EXPECT_TRUE(qvtest::WaitFor([&] { return ticks >= before + 10; }));
    // Confirms that the waiting state was seen under a held lock; a holder that had ended early
    // would make the checks above meaningless.
    EXPECT_TRUE(holder.Stopped()) << "the other updater held the lock throughout";
    EXPECT_FALSE(holder.WatchdogFired());
    EXPECT_LT(longest, qvtest::Patient(std::chrono::seconds(2))) << "the event loop kept running";

    // Once it has ended, one click installs the module whole.
    int status = 0;
    // Lets the stopped process go on to its normal end, so its own install is completed and the
    // lock is released before the next click.
    ASSERT_TRUE(holder.ContinueToEnd(status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ("new fonts", qvtest::ReadFileBytes(folders.appDir / "fonts.dat"));
    wnd->OnUpdateAll();
    EXPECT_EQ("安装完成", wnd->CellText(m, Col::kColState));
    EXPECT_EQ("1.0.0.2", wnd->CellText(m, Col::kColLVer));
    EXPECT_EQ(std::string(100000, 'n'), qvtest::ReadFileBytes(folders.appDir / "QVConsole"));
    EXPECT_EQ("new readme", qvtest::ReadFileBytes(folders.appDir / "readme.txt"));
}

TEST_F(UpdateWndTest, TheCloseBoxHidesWhileTheConsoleRunsAndQuitsOtherwise)
{
    Make();
    wnd->show();
    {
        // Taken for this block only: at its end the lock is released, and the second close below
        // finds no console running.
        qvsys::CSingleInstance console(kConsoleInstanceName);
        ASSERT_TRUE(console.TryAcquire());
        wnd->close();
        EXPECT_FALSE(wnd->isVisible());
        EXPECT_EQ(0, quitRequests);
    }
    wnd->show();
    wnd->close();
    // One request in total: the close while the console ran added none, and the second close asked
    // the frame to quit exactly once.
    EXPECT_EQ(1, quitRequests);
}

} // namespace
