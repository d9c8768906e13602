/*
 * Lets a test push a frame into the dispatcher and then read, from plain vectors and counters,
 * everything it caused. Body and Frame build the input, Dispatch delivers it, and the recorders
 * for link, seams, services and navigation window hold the result. The fixture puts its database,
 * folder and window id into the shared App() object and clears the database, window and services
 * again, since later tests use the same object. The session fixture adds the real link window,
 * which talks to a fake platform.
 */
#pragma once
// The dispatcher fed frames built with the wire writers, with a recording link, shell
// services, seams and message targets in place of the window, the shell and the panes.
#include "common/sys/FakeClock.h"
#include "common/sys/MsgTarget.h"
#include "common/wire/BinArchive.h"
#include "console/model/ConsoleServices.h"
#include "console/model/VQAppState.h"
#include "console/model/XDb.h"
#include "console/platform/RMDispatcher.h"
#include "console/platform/RMDispatcherLink.h"
#include "console/platform/RMDispatcherSeams.h"
#include "console/platform/RMDispatcherWnd.h"
#include "console/platform/RMFrame.h"
#include "console/platform/RMRequests.h"
#include "testpeers/FakeGateway.h"
#include "testpeers/FakePlatform.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace rmdtest {

using namespace qvconsole;

// One posted message; the defaulted comparison lets a test check a whole drained vector with a
// single EXPECT_EQ.
struct Msg {
    std::uint32_t code;
    qvsys::WPARAM w;
    qvsys::LPARAM l;
    bool operator==(const Msg&) const = default;
};

// Reserved for Drain(). A real message with this code would be counted and not recorded, so no
// tested message may use it.
inline constexpr std::uint32_t kSentinel = 0x7FFF;

// Records what is posted to it; Drain() returns everything posted so far.
class CRecTarget : public qvsys::CMsgTarget {
public:
    void OnMessage(std::uint32_t code, qvsys::WPARAM w, qvsys::LPARAM l) override
    {
        if (code == kSentinel)
            ++sentinels;
        else
            got.push_back({code, w, l});
    }
    // Delivery happens some time after the post, so Drain posts a sentinel behind everything else
    // and waits until it is counted. This relies on messages arriving in posting order. After a
    // timeout the test is marked failed, but what has arrived so far is still returned.
    std::vector<Msg> Drain()
    {
        // Read before the post: once the sentinel is on its way, the counter may already have gone
        // up.
        const int want = sentinels + 1;
        Post(kSentinel);
        EXPECT_TRUE(qvtest::WaitFor([&] { return sentinels >= want; }));
        // Hands over the messages and leaves the list empty, so the next Drain returns only newer
        // ones.
        return std::exchange(got, {});
    }
    std::vector<Msg> got;
    int sentinels = 0;
};

class CRecLink : public IRMDispatcherLink {
public:
    void LinkLog(const std::string& text) override { logs.push_back(text); }
    void QueueReply(std::uint16_t command, std::uint16_t subCode, std::uint32_t value,
                    const void*, int length) override
    {
        // The body is not kept, only its length; a test that cares about content needs another way
        // to see it.
        queued.emplace_back(command, subCode, value, length);
    }
    TRMLogonIdentity LogonIdentity() const override { return identity; }
    void OnLogonSucceeded() override { loggedOn = 1; }
    void StopLogonTimer() override { timerStopped = true; }
    void SetVersionsDiffer(int on) override { versionsDiffer = on; }
    void ArmRegisterAll(bool clearStamp) override
    {
        // Works as a small model of the pending state: arming sets it to 1 and OnRegisteredAll
        // sets it back to 0, so a test sees the final state and not the number of calls.
        registerPending = 1;
        registerStampCleared = clearStamp;
    }
    void OnRegisteredAll() override { registerPending = 0; }
    void ReadKMsgFrame(const CRMFrame& frame) override { kmsgFrames.push_back(frame.Command()); }
    void HandleFilePiece(const CRMFrame&) override { ++pieces; }
    void HandleFilePieceAck(const CRMFrame&) override { ++acks; }

    // Handed out by LogonIdentity; a test may change it before it dispatches a frame.
    TRMLogonIdentity identity{"127.0.0.1", "应用组", "user"};
    std::vector<std::string> logs;
    std::vector<std::tuple<std::uint16_t, std::uint16_t, std::uint32_t, int>> queued;
    int loggedOn = 0, versionsDiffer = 0, registerPending = 0, pieces = 0, acks = 0;
    bool registerStampCleared = false, timerStopped = false;
    std::vector<std::uint16_t> kmsgFrames;
};

class CRecSeams : public IRMDispatcherSeams {
public:
    // Stores a copy and returns 0, so the message stays with the caller.
    int DispatchKMsg(std::unique_ptr<qvwire::TKMsg>& msg) override
    {
        kmsgs.push_back(*msg);
        return 0;
    }
    void OnPatchPlatformReply(const CRMFrame&) override { ++patchTask; }
    void OnPatchGatewayReply(const CRMFrame&) override { ++patchReply; }
    void LogTransferStatus(const CXBox& box, const std::string& text, const std::string& text2,
                           int param) override
    {
        syncLogs.push_back(box.m_strSN + "|" + text + "|" + text2 + "|" + std::to_string(param));
    }
    bool IsLogonDialogOpen() const override { return dialogOpen; }
    void OnLogonResult(int error, const std::string& text) override { results.emplace_back(error, text); }

    // Input and not a record: a test sets it to choose what the dispatcher is told about the logon
    // dialog.
    bool dialogOpen = false;
    std::vector<std::pair<int, std::string>> results;
    std::vector<qvwire::TKMsg> kmsgs;
    std::vector<std::string> syncLogs;
    int patchTask = 0, patchReply = 0;
};

class CRecServices : public IConsoleServices {
public:
    void WriteOutputLine(int tab, const std::string& module, const std::string& line) override
    {
        output.push_back(std::to_string(tab) + "|" + module + "|" + line);
    }
    void WriteCommLog(const std::string& module, const std::string& line, bool show) override
    {
        // The suffix appears only when show is set, so expected lines check that flag as well.
        comm.push_back(module + "|" + line + (show ? "|show" : ""));
    }
    std::vector<std::string> output, comm;
};

// A body written with the archive writers.
template <class F>
std::vector<std::uint8_t> Body(F&& write)
{
    qvwire::CBinArchive ar(1 << 16);
    write(ar);
    const auto p = ar.Payload();
    return {p.begin(), p.end()};
}

// Make takes no flags, so they are written into the finished header afterwards.
inline std::unique_ptr<CRMFrame> Frame(std::uint16_t command, const std::vector<std::uint8_t>& body,
                                       std::uint16_t subCode = 0, std::uint32_t value = 0,
                                       std::uint32_t flags = 0)
{
    auto f = CRMFrame::Make(command, subCode, value, body.data(), static_cast<int>(body.size()));
    f->Header().flags = flags;
    return f;
}

// The first gateway has every field used here set; the second leaves pver, state and address at
// their defaults, so a device list carries both forms.
inline std::vector<qvpeers::FakeGateway> TwoGateways()
{
    qvpeers::FakeGateway a;
    a.sn = "SN-A";
    a.uid = 11;
    a.pver = 2;
    a.name = "一号网关";
    a.state = 1;
    a.address = 0x0100007F;
    qvpeers::FakeGateway b;
    b.sn = "SN-B";
    b.uid = 12;
    b.name = "二号网关";
    return {a, b};
}

class RMDispatcherTest : public ::testing::Test {
protected:
    // Everything the dispatcher reaches through App() and the services must be in place before the
    // first frame. The application folder is the test's own temporary one.
    void SetUp() override
    {
        App().SetAppDir(tmp.path());
        App().m_strWorkDir.clear();
        App().m_pXDb = std::make_unique<CXDb>();
        App().m_hNaviWnd = navi.TargetId();
        InstallServices(&services);
        disp.SetSeams(&seams);
    }
    void TearDown() override
    {
        // The services and the window id refer to fixture members, which are destroyed right after
        // this, so the shared state must let go of them first.
        InstallServices(nullptr);
        App().m_hNaviWnd = 0;
        App().m_pXDb.reset();
        App().m_strWorkDir.clear();
    }
    CXDb& Db() { return *App().m_pXDb; }
    void Dispatch(const std::unique_ptr<CRMFrame>& f) { disp.DispatchFrame(*f); }
    // Merges a device list of these gateways at this version.
    void LoadList(const std::vector<qvpeers::FakeGateway>& gws, std::uint32_t version = 7)
    {
        // The version goes into both the body and the frame's value field, so the two agree. The
        // notices and log lines of this load are then dropped, and a test sees only what its own
        // frames cause.
        Dispatch(Frame(RM_CMD_BOX_LIST, qvpeers::BuildBoxListBody(static_cast<std::int32_t>(version), gws), 0,
                       version));
        navi.Drain();
        link.logs.clear();
    }
    bool Logged(const std::string& text) const
    {
        // Compares whole lines; part of a log line does not match.
        return std::find(link.logs.begin(), link.logs.end(), text) != link.logs.end();
    }

    qvtest::TempDir tmp;
    CRecTarget navi;
    CRecServices services;
    CRecSeams seams;
    CRecLink link;
    // Holds a reference to link, so it must be declared after it.
    CRMDispatcher disp{link};
};

// The real link window against the fake platform, on a fake clock.
class RMDispatcherSessionTest : public RMDispatcherTest {
protected:
    void SetUp() override
    {
        // The base comes first, because the link window works on the same App() state and
        // services. The fake platform must be running before Init, and its version 7 equals the
        // default of LoadList.
        RMDispatcherTest::SetUp();
        App().m_nRegistMode = 0;
        fake.SetGateways(TwoGateways());
        fake.SetDbVersion(7);
        ASSERT_TRUE(fake.Start());
        wnd.SetSeams(&seams);
        wnd.Init();
    }
    void TearDown() override
    {
        // The window goes down first, while the platform, the seams and the shared database it
        // uses still exist; the base fixture removes the shared state last.
        wnd.Shutdown();
        fake.Stop();
        App().m_nRegistMode = 1;
        RMDispatcherTest::TearDown();
    }

    qvsys::CFakeClock clock{1700000000};
    // Declared between the clock and the window, so the fake time is in force from before the
    // window is built until after it is destroyed.
    qvsys::CScopedClock scopedClock{clock};
    qvpeers::CFakePlatform fake;
    CRMDispatcherWnd wnd;
};

} // namespace rmdtest
