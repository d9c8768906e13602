/*
 * Tests a registry that makes a message target findable by a property name and reachable by an id,
 * also from other processes. Register() leaves a socket and a name entry in the runtime folder;
 * FindWindow() turns the name into the id, and PostToWindow() and BringToFront() send requests to
 * that id. Messages reach the target on its own thread, front requests run on the registering
 * thread, and tests wait for both. The remaining tests cover malformed requests, other users and
 * entries that killed processes leave behind.
 */
#include "common/sys/WindowRegistry.h"

#include "CrossProcessFixture.h"
#include "common/sys/RuntimeDir.h"
#include "tests/support/TestTime.h"

#include <QThread>

#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

namespace fs = std::filesystem;
using qvsys::CWindowRegistry;

namespace {

// Keeps the codes of the messages in order, but the parameters and thread check of the latest one
// only. OnMessage() may run on a worker thread while the test polls Count(), so both take the
// mutex.
class RecordingTarget : public qvsys::CMsgTarget {
public:
    void OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam) override
    {
        std::lock_guard lock(m);
        codes.push_back(code);
        lastW = wParam;
        lastL = lParam;
        onOwnThread = QThread::currentThread() == Thread();
    }
    std::size_t Count()
    {
        std::lock_guard lock(m);
        return codes.size();
    }

    std::mutex m;
    std::vector<std::uint32_t> codes;
    qvsys::WPARAM lastW = 0;
    qvsys::LPARAM lastL = 0;
    bool onOwnThread = false;
};

class WindowRegistryTest : public CrossProcessTest {
protected:
    // Lists what the registry currently has on disk. The order of a directory listing is
    // unspecified, so a caller that compares whole lists must sort them.
    std::vector<std::string> EntryFiles() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(m_runtime))
            names.push_back(e.path().filename().string());
        return names;
    }

    // Sends raw bytes to a window's socket, as a confused or hostile local client would.
    void SendRaw(qvsys::WindowId id, const std::string& bytes)
    {
        const fs::path path = m_runtime / ("wnd-" + std::to_string(id));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // The structure starts zeroed and at most its size less one is copied, so the path stays
        // terminated.
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        ::shutdown(fd, SHUT_WR);
        // The sending side was shut above, so the server sees where a short request ends.
        char reply;
        EXPECT_EQ(::recv(fd, &reply, 1, 0), 0); // closed unanswered
        ::close(fd);
    }
};

} // namespace

TEST(MainWndPropNameTest, FolderAndTagMakeTheName)
{
    struct Case {
        const char* folder;
        const char* tag;
        const char* name;
    };
    // Letters become upper case and separators and colons each become an underscore: "D:\Apps\Q"
    // turns into "D__APPS_Q", and the tag follows after one more underscore. A trailing slash adds
    // no second underscore before the tag.
    const Case cases[] = {
        {"D:\\Apps\\Q", qvsys::kTagConsole, "D__APPS_Q_QVCONSOLE_ORVTEK"},
        {"C:\\Work\\Console", qvsys::kTagConsole, "C__WORK_CONSOLE_QVCONSOLE_ORVTEK"},
        {"/opt/quorvex", qvsys::kTagFieldGate, "_OPT_QUORVEX_QVFIELDGATE_ORVTEK"},
        {"/opt/quorvex/", qvsys::kTagPortHub, "_OPT_QUORVEX_QVPORTHUB_ORVTEK"},
        {"/home/li/bin:x", qvsys::kTagPatcher, "_HOME_LI_BIN_X_QVPATCHER_MAINWND_ORVTEK"},
        // UTF-8 bytes of a Chinese folder name stay as they are.
        {"/srv/\xE8\xBD\xAF\xE4\xBB\xB6", qvsys::kTagPortHubV3, "_SRV_\xE8\xBD\xAF\xE4\xBB\xB6_QVPORTHUBV3_ORVTEK"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qvsys::MainWndPropName(c.folder, c.tag), c.name) << c.folder;
}

TEST_F(WindowRegistryTest, PostArrivesOnTheTargetsThread)
{
    QThread worker;
    worker.start();
    RecordingTarget target;
    // The target moves to the worker before it is registered, so a message must arrive there and
    // not on the test thread.
    target.MoveToThread(&worker);

    CWindowRegistry reg;
    const std::string prop = qvsys::MainWndPropName("/opt/qv", qvsys::kTagConsole);
    ASSERT_TRUE(reg.Register(prop, target));
    ASSERT_NE(reg.Id(), 0u);
    EXPECT_EQ(CWindowRegistry::WindowProcessId(reg.Id()), ::getpid());
    EXPECT_EQ(CWindowRegistry::FindWindow(prop), reg.Id());
    // A folder that merely begins with the same text must not match.
    EXPECT_EQ(CWindowRegistry::FindWindow(qvsys::MainWndPropName("/opt/qv2", qvsys::kTagConsole)), 0u);

    // All bits set and a negative number show that both parameters keep their full width and sign
    // on the way.
    EXPECT_TRUE(CWindowRegistry::PostToWindow(reg.Id(), 0x437, ~qvsys::WPARAM{0}, -255));
    ASSERT_TRUE(qvtest::WaitFor([&] { return target.Count() == 1; }));
    {
        std::lock_guard lock(target.m);
        EXPECT_EQ(target.codes[0], 0x437u);
        EXPECT_EQ(target.lastW, ~qvsys::WPARAM{0});
        EXPECT_EQ(target.lastL, -255);
        EXPECT_TRUE(target.onOwnThread);
    }
    EXPECT_FALSE(CWindowRegistry::BringToFront(reg.Id())); // no front handler

    // The id is saved while the window is registered, so that the later post goes to an id that
    // was really in use.
    const qvsys::WindowId old = reg.Id();
    reg.Unregister();
    EXPECT_EQ(CWindowRegistry::FindWindow(prop), 0u);
    EXPECT_FALSE(CWindowRegistry::PostToWindow(old, 0x437));
    // Unregistering must take away both the socket and the name entry.
    EXPECT_TRUE(EntryFiles().empty());
    worker.quit();
    worker.wait();
}

TEST_F(WindowRegistryTest, FrontRequestRunsOnRegisteringThread)
{
    RecordingTarget target;
    std::atomic<int> fronts{0};
    bool sameThread = false;
    QThread* const self = QThread::currentThread();
    CWindowRegistry reg;
    ASSERT_TRUE(reg.Register("P", target, [&] {
        // Stored before the counter goes up, so a count of 1 means that this result is final.
        sameThread = QThread::currentThread() == self;
        ++fronts;
    }));
    EXPECT_TRUE(CWindowRegistry::BringToFront(reg.Id()));
    ASSERT_TRUE(qvtest::WaitFor([&] { return fronts == 1; }));
    EXPECT_TRUE(sameThread);
}

TEST_F(WindowRegistryTest, PostToGoneTargetOrUnknownIdFails)
{
    // The registration outlives its target here. The window still exists for IsWindow(), but a
    // post has nobody to reach and must fail instead of touching the destroyed object.
    CWindowRegistry reg;
    {
        RecordingTarget target;
        ASSERT_TRUE(reg.Register("P", target));
    }
    EXPECT_TRUE(CWindowRegistry::IsWindow(reg.Id()));
    EXPECT_FALSE(CWindowRegistry::PostToWindow(reg.Id(), 1));
    // 0 is what FindWindow() returns for no window, so it is never a valid destination.
    EXPECT_FALSE(CWindowRegistry::PostToWindow(0, 1));
    EXPECT_FALSE(CWindowRegistry::PostToWindow(reg.Id() + 1, 1));
}

TEST_F(WindowRegistryTest, LongPropertyNamesStayApart)
{
    // With 300 letters the name is longer than the 255 bytes a Linux file name may usually have.
    // The two folders differ only in their last letter, so any shortening must still keep them
    // apart.
    const std::string deep = "/srv/" + std::string(300, 'x');
    const std::string propA = qvsys::MainWndPropName(deep + "/a", qvsys::kTagConsole);
    const std::string propB = qvsys::MainWndPropName(deep + "/b", qvsys::kTagConsole);
    RecordingTarget target;
    CWindowRegistry reg;
    ASSERT_TRUE(reg.Register(propA, target));
    EXPECT_EQ(CWindowRegistry::FindWindow(propA), reg.Id());
    EXPECT_EQ(CWindowRegistry::FindWindow(propB), 0u);
}

TEST_F(WindowRegistryTest, NewerRegistrationTakesTheNameOver)
{
    RecordingTarget a, b;
    CWindowRegistry first, second;
    ASSERT_TRUE(first.Register("P", a));
    ASSERT_TRUE(second.Register("P", b));
    EXPECT_NE(first.Id(), second.Id());
    EXPECT_EQ(CWindowRegistry::FindWindow("P"), second.Id());
    // The name now belongs to the second registration, so the first may remove only its own entry.
    first.Unregister();
    EXPECT_EQ(CWindowRegistry::FindWindow("P"), second.Id());
}

TEST_F(WindowRegistryTest, MalformedRequestsAreDroppedAndServingGoesOn)
{
    RecordingTarget target;
    CWindowRegistry reg;
    ASSERT_TRUE(reg.Register("P", target));
    // Too short, then the full 32 bytes but with a wrong start: each must be closed without a
    // reply.
    SendRaw(reg.Id(), "");
    SendRaw(reg.Id(), "short");
    SendRaw(reg.Id(), std::string(32, '\xff'));
    std::string otherId(32, '\0'); // right magic and kind, another window's id
    // After the magic come 2 for the kind and 1 for the id, each in four bytes with the lowest
    // first. The request is well formed up to there but addressed to a window other than the one
    // that receives it.
    const unsigned char head[] = {0x51, 0x56, 0x57, 0x52, 2, 0, 0, 0, 1, 0, 0, 0};
    std::memcpy(otherId.data(), head, sizeof head);
    SendRaw(reg.Id(), otherId);

    EXPECT_TRUE(CWindowRegistry::PostToWindow(reg.Id(), 5));
    // A count of exactly 1 also shows that none of the requests above was delivered as a message.
    ASSERT_TRUE(qvtest::WaitFor([&] { return target.Count() == 1; }));
}

TEST_F(WindowRegistryTest, SecondProcessFindsAndPostsToTheWindow)
{
    const std::string prop = qvsys::MainWndPropName("/opt/qv", qvsys::kTagFieldGate);
    const fs::path out = m_temp.path() / "out";
    fs::create_directory(out);
    const pid_t child = StartChild("sysxp_window_owner", {prop, out.string()});
    ASSERT_GT(child, 0);
    // The child writes its window id into this file, so its arrival means that the window is
    // registered.
    const std::string ready = WaitForFile(out / "ready");
    ASSERT_FALSE(ready.empty());

    const qvsys::WindowId id = CWindowRegistry::FindWindow(prop);
    EXPECT_EQ(std::to_string(id), ready);
    EXPECT_EQ(CWindowRegistry::WindowProcessId(id), child);

    EXPECT_TRUE(CWindowRegistry::PostToWindow(id, 0x437, 240, -7));
    // The log shows the code in decimal: 0x437 is 1079. Both parameters arrive unchanged,
    // including the negative one.
    EXPECT_EQ(WaitForFile(out / "log"), "msg 1079 240 -7 1\n");
    EXPECT_TRUE(CWindowRegistry::BringToFront(id));
    ASSERT_TRUE(qvtest::WaitFor([&] { return ReadFile(out / "log").find("front 1\n") != std::string::npos; }));

    // The exit request ends it in order: its entry goes with it.
    EXPECT_TRUE(CWindowRegistry::PostToWindow(id, qvsys::WM_PATCHER_EXIT_REQUEST));
    // The process must have ended before its exit status and the removal of its entries can be
    // checked.
    ASSERT_TRUE(qvsys::WaitProcessEnd(child, qvtest::Patient(qvtest::kWaitLimit)));
    EXPECT_EQ(qvsys::ChildExitStatus(child), 0);
    EXPECT_EQ(CWindowRegistry::FindWindow(prop), 0u);
    EXPECT_TRUE(EntryFiles().empty());
}

TEST_F(WindowRegistryTest, DeadEntryCountsAsNoWindowAndIsCleanedUp)
{
    const std::string prop = qvsys::MainWndPropName("/opt/qv", qvsys::kTagConsole);
    const fs::path out = m_temp.path() / "out";
    fs::create_directory(out);
    const pid_t child = StartChild("sysxp_window_owner", {prop, out.string()});
    ASSERT_GT(child, 0);
    ASSERT_FALSE(WaitForFile(out / "ready").empty());
    const qvsys::WindowId id = CWindowRegistry::FindWindow(prop);
    ASSERT_NE(id, 0u);

    // A killed process cannot unregister, so its files stay until somebody comes across them.
    KillHard(child);
    EXPECT_FALSE(EntryFiles().empty()); // left behind by the dead process
    EXPECT_FALSE(CWindowRegistry::PostToWindow(id, 0x437));
    EXPECT_FALSE(CWindowRegistry::BringToFront(id));
    EXPECT_FALSE(CWindowRegistry::IsWindow(id));
    // The lookup reports no window although the name entry was left behind. By the end of these
    // calls the stale files are gone as well, without an explicit cleanup.
    EXPECT_EQ(CWindowRegistry::FindWindow(prop), 0u);
    EXPECT_TRUE(EntryFiles().empty());
}

TEST_F(WindowRegistryTest, OtherUsersAreNotServed)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    RecordingTarget target;
    CWindowRegistry reg;
    ASSERT_TRUE(reg.Register("P", target));
    // Opened up on purpose, so that only the peer check stands in the way.
    const fs::path sock = m_runtime / ("wnd-" + std::to_string(reg.Id()));
    // Mode 0711 lets other users pass through the folders without listing them, and connecting to
    // a socket file needs write permission on it.
    ASSERT_EQ(::chmod(m_temp.path().c_str(), 0711), 0);
    ASSERT_EQ(::chmod(m_runtime.c_str(), 0711), 0);
    ASSERT_EQ(::chmod(sock.c_str(), 0777), 0);

    // The layout is that of the malformed request test, but with the real id, so the sender's user
    // is the only thing wrong with it.
    unsigned char req[32] = {0x51, 0x56, 0x57, 0x52, 2};
    // The id goes in with its lowest byte first: 0x12301 becomes 01 23 01 00.
    for (int i = 0; i < 4; ++i)
        req[8 + i] = static_cast<unsigned char>(reg.Id() >> (8 * i));
    req[12] = 9;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, sock.c_str(), sizeof addr.sun_path - 1);

    // The address and the request are complete before the fork, so the child only has to make
    // system calls.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child reports through its exit code, as its test assertions would not reach the parent.
    // Groups are dropped before the user id, because afterwards the right to change them is gone.
    // _exit skips the destructors and exit handlers that were copied from the parent.
    if (child == 0) {
        // 0 answered, 1 closed unanswered, 2 and 3 could not try (skipped), others failed.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        // A folder above TMPDIR that other users cannot enter (a private TMPDIR) keeps the
        // other user out before the peer check could.
        if (::access(m_runtime.c_str(), X_OK) != 0)
            ::_exit(3);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            ::_exit(4);
        // The listener may close before the request is out: a failed send is fine.
        [[maybe_unused]] const ssize_t sent = ::send(fd, req, sizeof req, MSG_NOSIGNAL);
        char reply;
        ::_exit(::recv(fd, &reply, 1, 0) == 1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2)
        GTEST_SKIP() << "cannot act as user 65534 here";
    if (WEXITSTATUS(status) == 3)
        GTEST_SKIP() << "other users cannot enter " << m_temp.path().parent_path()
                     << " or a folder above it; set TMPDIR to a folder they can pass through";
    // Closed without an answer is the only accepted outcome; a reply would have given 0.
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(target.Count(), 0u);
    EXPECT_TRUE(CWindowRegistry::PostToWindow(reg.Id(), 9)); // our own user still is
    ASSERT_TRUE(qvtest::WaitFor([&] { return target.Count() == 1; }));
}

// A process that ended without unregistering (killed) leaves its socket, its property name and
// perhaps a half-made name: the next start removes those, and only those; lock files and the
// entries of live processes stay.
TEST_F(WindowRegistryTest, EntriesOfEndedProcessesAreRemovedAtTheNextStart)
{
    // The cleanup works on the runtime folder, so the entries made by hand below must be in that
    // same folder.
    ASSERT_EQ(qvsys::RuntimeDir(), m_runtime);
    // A child that exits at once supplies the id of a process that has ended. Collecting it with
    // waitpid matters, since until then it would still exist as a zombie.
    const pid_t ended = ::fork();
    ASSERT_GE(ended, 0);
    if (ended == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    // The id holds the process id above its low 8 bits. For process 4660 and number 1 this is 4660
    // * 256 + 1 = 1192961, which is how a file name leads to its owner.
    const std::string deadSocket = "wnd-" + std::to_string((static_cast<std::uint32_t>(ended) << 8) | 1);
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, (m_runtime / deadSocket).c_str(), sizeof addr.sun_path - 1);
        // bind() creates the socket file, and closing the descriptor does not remove it.
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::close(fd); // the file stays, as after a kill
    }
    // A property entry is a symbolic link whose target is the name of the socket file in the same
    // folder.
    fs::create_symlink(deadSocket, m_runtime / "prop.DEAD_QVCONSOLE_ORVTEK");
    fs::create_symlink(deadSocket, m_runtime / ("tmp.prop-" + std::to_string((static_cast<std::uint32_t>(ended) << 8) | 2)));
    fs::create_symlink("wnd-999", m_runtime / "prop.GONE_QVPATCHER_ORVTEK"); // its socket already removed
    std::ofstream(m_runtime / "lock.Global_QV_FIELDGATE_V1~0123456789abcdef") << "";

    RecordingTarget target;
    CWindowRegistry live;
    // Registered before the cleanup runs, so the test also shows that entries of a running process
    // survive it.
    ASSERT_TRUE(live.Register("LIVE_QVFIELDGATE_ORVTEK", target));

    CWindowRegistry::RemoveEntriesOfEndedProcesses();

    std::vector<std::string> left = EntryFiles();
    // Sorted because the expected list is in alphabetical order: lock, prop, wnd.
    std::sort(left.begin(), left.end());
    const std::vector<std::string> expected = {"lock.Global_QV_FIELDGATE_V1~0123456789abcdef",
                                               "prop.LIVE_QVFIELDGATE_ORVTEK", "wnd-" + std::to_string(live.Id())};
    EXPECT_EQ(left, expected);
    EXPECT_EQ(CWindowRegistry::FindWindow("LIVE_QVFIELDGATE_ORVTEK"), live.Id());
}
