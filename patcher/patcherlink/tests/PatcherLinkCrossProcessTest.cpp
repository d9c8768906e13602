// Both sides as real processes: the helper is side 0 (the updater), this test side 1.
#include "MailboxFixture.h"

#include "common/sys/MsgTarget.h"
#include "common/sys/WindowRegistry.h"
#include "tests/support/BuiltFile.h"
#include "tests/support/TestTime.h"

#include <mutex>
#include <sstream>

using qvsys::CWindowRegistry;

namespace {

class MailboxWindow : public qvsys::CMsgTarget {
public:
    void OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam) override
    {
        if (code == WM_PATCHER_MAILBOX && wParam == PATCHER_MAIL_NEW && lParam == 0)
            ++notices;
    }
    int notices = 0;
};

std::vector<std::string> Lines(const std::string& text, const std::string& prefix)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0)
            out.push_back(line);
    return out;
}

} // namespace

class MailboxProcessTest : public MailboxTest {
protected:
    void SetUp() override
    {
        MailboxTest::SetUp();
        ASSERT_TRUE(m_registry.Register("QV_MAILBOX_TEST_CONSOLE", m_window));
    }

    // Starts side 0 in its own folder; its window id, 0 when it did not come up.
    std::uint32_t StartSide0(const std::string& name, std::filesystem::path* dir,
                             const std::vector<std::string>& extra = {})
    {
        *dir = m_temp.path() / name;
        std::filesystem::create_directories(*dir);
        std::vector<std::string> args = {QV_PATCHERLINK_SO, dir->string()};
        args.insert(args.end(), extra.begin(), extra.end());
        m_lastPid = StartChild("mailbox_side0", args);
        const std::string ready = WaitForFile(*dir / "ready");
        return ready.empty() || ready == "locked" ? 0 : static_cast<std::uint32_t>(std::stoul(ready));
    }

    // Waits until the helper's log has at least n lines starting with prefix.
    std::vector<std::string> WaitForLog(const std::filesystem::path& dir, const std::string& prefix, std::size_t n)
    {
        std::vector<std::string> lines;
        qvtest::WaitFor([&] {
            lines = Lines(ReadFile(dir / "log"), prefix);
            return lines.size() >= n;
        });
        return lines;
    }

    MailboxWindow m_window;
    CWindowRegistry m_registry;
    pid_t m_lastPid = 0;
};

TEST_F(MailboxProcessTest, SidesFindEachOtherAndEntriesFlowBothWays)
{
    std::filesystem::path dir;
    const std::uint32_t side0 = StartSide0("updater", &dir);
    ASSERT_NE(side0, 0u);
    EXPECT_EQ(CWindowRegistry::FindWindow(qvsys::MainWndPropName(qvtest::TestBinaryDir(), qvsys::kTagPatcher)),
              side0);
    auto*& console = Open(1, m_registry.Id());

    std::uint32_t peer = 0;
    ASSERT_EQ(api.GetPeerHWnd(console, &peer), 0);
    EXPECT_EQ(peer, side0);
    ASSERT_TRUE(CWindowRegistry::PostToWindow(side0, mailboxtest::kCmdPeer));
    EXPECT_EQ(WaitForLog(dir, "peer ", 1).at(0), "peer " + std::to_string(m_registry.Id()));

    // Side 0 writes; the notice reaches our window and the entries come in order.
    ASSERT_TRUE(CWindowRegistry::PostToWindow(side0, mailboxtest::kCmdWrite, 40, 100));
    ASSERT_EQ(WaitForLog(dir, "wrote ", 1).at(0), "wrote 40 0");
    ASSERT_TRUE(qvtest::WaitFor([&] { return m_window.notices >= 1; }));
    const auto r = ReadAll(console);
    ASSERT_EQ(r.rc, 0);
    ASSERT_EQ(r.records.size(), 40u);
    for (int i = 0; i < 40; ++i) {
        const auto& rec = r.records[i];
        EXPECT_EQ(rec.a, 100 + i);
        EXPECT_EQ(rec.b, i);
        EXPECT_STREQ(rec.category, "升级服务");
        EXPECT_EQ(std::string(rec.text), "line " + std::to_string(i));
        ASSERT_EQ(rec.dataLength, 4);
        EXPECT_EQ(static_cast<const unsigned char*>(rec.data)[3], i);
    }

    // Side 1 writes; side 0 drains its ring on the notice (in several small reads).
    for (int i = 0; i < 60; ++i)
        ASSERT_EQ(api.WriteLog(console, nullptr, i, 1, "通讯链路", ("msg " + std::to_string(i)).c_str(), nullptr, 0),
                  0);
    const auto entries = WaitForLog(dir, "entry ", 60);
    ASSERT_EQ(entries.size(), 60u);
    for (int i = 0; i < 60; ++i)
        EXPECT_EQ(entries[i], "entry " + std::to_string(i) + " 1 通讯链路|msg " + std::to_string(i) + "|0");

    // The console's exit notice ends side 0, which clears its slot.
    ASSERT_TRUE(CWindowRegistry::PostToWindow(side0, WM_PATCHER_MAILBOX, PATCHER_MAIL_PEER_EXIT,
                                              PATCHER_MAIL_PEER_EXIT));
    ASSERT_TRUE(qvsys::WaitProcessEnd(m_lastPid, qvtest::Patient(qvtest::kWaitLimit)));
    EXPECT_EQ(qvpatcher::LoadI32(Raw()), 0);
    ASSERT_EQ(api.GetPeerHWnd(console, &peer), 0);
    EXPECT_EQ(peer, 0u);
}

TEST_F(MailboxProcessTest, KilledSideLeavesTheMailboxUsable)
{
    auto*& console = Open(1, m_registry.Id());
    std::filesystem::path dir;
    const std::uint32_t first = StartSide0("first", &dir);
    ASSERT_NE(first, 0u);
    KillHard(m_lastPid);

    // Its slot still names it, but a gone window counts as none and writes still work.
    EXPECT_EQ(static_cast<std::uint32_t>(qvpatcher::LoadI32(Raw())), first);
    std::uint32_t peer = 1;
    ASSERT_EQ(api.GetPeerHWnd(console, &peer), 0);
    EXPECT_EQ(peer, 0u);
    ASSERT_EQ(api.WriteLog(console, nullptr, 1, 0, nullptr, "kept", nullptr, 0), 0);

    // A new side 0 is found and gets what was written while there was none.
    const std::uint32_t second = StartSide0("second", &dir);
    ASSERT_NE(second, 0u);
    ASSERT_EQ(api.GetPeerHWnd(console, &peer), 0);
    EXPECT_EQ(peer, second);
    ASSERT_EQ(api.WriteLog(console, nullptr, 2, 0, nullptr, "new", nullptr, 0), 0);
    const auto entries = WaitForLog(dir, "entry ", 2);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], "entry 1 0 |kept|0");
    EXPECT_EQ(entries[1], "entry 2 0 |new|0");
}

TEST_F(MailboxProcessTest, LockOfAKilledHolderIsRecovered)
{
    auto*& console = Open(1, m_registry.Id());
    auto*& updater = Open(0);
    ASSERT_EQ(api.WriteLog(updater, nullptr, 1, 0, nullptr, nullptr, nullptr, 0), 0);
    ASSERT_EQ(api.WriteLog(updater, nullptr, 2, 0, nullptr, nullptr, nullptr, 0), 0);

    std::filesystem::path dir;
    StartSide0("holder", &dir, {"--hold-lock"});
    ASSERT_EQ(ReadFile(dir / "ready"), "locked");
    // As if the holder died writing a third entry: its bytes are in, the count is not.
    unsigned char* block = Raw();
    std::memcpy(block + 160 + 80, block + 160 + 40, 40);
    qvpatcher::StoreI32(block + 160 + 80 + 4, 3);
    qvpatcher::StoreI32(block + 4, 120);
    KillHard(m_lastPid);

    // The next call takes the lock over and keeps the whole entries.
    const auto r = ReadAll(console);
    EXPECT_EQ(r.rc, 0);
    ASSERT_EQ(r.records.size(), 3u);
    EXPECT_EQ(r.records[2].a, 3);
    ASSERT_EQ(api.WriteLog(updater, nullptr, 4, 0, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(ReadAll(console).records.size(), 1u);
}
