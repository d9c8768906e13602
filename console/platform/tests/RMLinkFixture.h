#pragma once
// A link window against the fake platform, with time driven by a fake clock. The window's
// dispatcher stand-in reads only what the pacing needs from the replies.
#include "common/sys/FakeClock.h"
#include "common/wire/KMsg.h"
#include "console/model/VQAppState.h"
#include "console/model/XDb.h"
#include "console/platform/RMClientWnd.h"
#include "testpeers/FakePlatform.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace rmtest {

using namespace qvconsole;

inline constexpr std::uint16_t kMarkerCmd = 4999;

class CTestLinkWnd : public CRMClientWnd {
public:
    void DispatchFrame(CRMFrame& f) override
    {
        commands.push_back(f.Command());
        switch (f.Command()) {
        case RM_CMD_LOGON:
            if (auto error = LogonReplyError(f))
                ApplyLogonOutcome(*error, f.Value());
            break;
        case RM_CMD_BOX_LIST: // as if the list were merged: the versions now agree
            if (f.SubCode() == 0) {
                App().m_pXDb->m_nVer = static_cast<std::int32_t>(f.Value());
                m_bVersionsDiffer = 0;
                m_bRegisterPending = 1;
                m_tmLastRegister = 0;
            }
            break;
        case RM_CMD_RT_REGISTER_ALL:
            m_bRegisterPending = 0;
            m_tmLastRegister = 0;
            m_tmLastBoxStatus = 0;
            break;
        case qvwire::RM_CMD_KMSG:
            OnKMsgFrame(f);
            break;
        case kMarkerCmd: // the fake's echo of a marker: not one of the link's commands
            commands.pop_back();
            markerBack = f.Value();
            break;
        default:
            break;
        }
    }
    int DispatchKMsg(std::unique_ptr<qvwire::TKMsg>& msg) override
    {
        kmsgs.push_back(*msg);
        return 0;
    }

    std::vector<std::uint16_t> commands;
    std::vector<qvwire::TKMsg> kmsgs;
    std::uint32_t markerBack = 0; // value of the last marker echoed by the fake
};

class RMLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        App().m_pXDb = std::make_unique<CXDb>();
        App().m_nRegistMode = 0;
        App().m_anLogonValues[0] = 0;
        fake.SetDbVersion(0); // value word 0: versions never differ unless a test says so
        // Markers come back, so the window knows when every earlier reply has reached it.
        fake.RegisterHandler(kMarkerCmd, [f = &fake](qvpeers::ConnId conn,
                                                     const qvwire::CRPFrame& frame) {
            f->Send(conn, frame.Header());
            return true;
        });
        ASSERT_TRUE(fake.Start());
        wnd = std::make_unique<CTestLinkWnd>();
        wnd->Init();
    }
    void TearDown() override
    {
        wnd.reset();
        fake.Stop();
        App().m_pXDb.reset();
        App().m_nRegistMode = 1;
        App().m_anLogonValues[0] = 0;
    }

    void Logon() { wnd->Logon("app", "user", "pw", "127.0.0.1", fake.Port()); }

    // Connected and logged on, the first requests of the connection already seen.
    void LogonAndSettle()
    {
        Logon();
        ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->m_bLoggedOn == 1; }));
        ASSERT_TRUE(qvtest::WaitFor([&] { return wnd->m_bRegisterPending == 0; }));
        Pace();
        Commands();
    }

    // Commands the fake received since the last call, up to a marker frame queued now
    // (the link keeps order, so whatever was queued before it has arrived too). Returns
    // once the marker's echo reached the window: every reply the fake wrote before it has
    // then been received too, at the current time. Otherwise a late reply read after the
    // test moved the clock would restart the link's idle count at the new time.
    std::vector<std::uint16_t> Commands()
    {
        const std::uint32_t id = ++m_marker;
        wnd->CommThread()->QueueFrame(0, nullptr, kMarkerCmd, 0, id);
        auto got = fake.WaitForFrame([&](const qvpeers::FakeFrameRecord& r) {
            return r.header.command == kMarkerCmd && r.header.value == id;
        });
        EXPECT_TRUE(got.has_value()) << "marker " << id << " not received";
        EXPECT_TRUE(qvtest::WaitFor([&] { return wnd->markerBack == id; }))
            << "marker " << id << " not echoed";
        std::vector<std::uint16_t> out;
        for (const auto& r : fake.Frames()) {
            if (r.seq <= m_seenSeq || (got && r.seq > got->seq))
                continue;
            if (r.header.command != kMarkerCmd)
                out.push_back(r.header.command);
        }
        if (got)
            m_seenSeq = got->seq;
        return out;
    }

    // One pacing step now, rather than waiting for the window's own timer.
    void Pace() { wnd->OnPaceTimer(qvsys::Time64()); }

    // Time passes and the pacing runs once at the new time. A step after a Commands()
    // keeps the link up only up to 180 s: beyond that the link thread may close it as idle
    // before the replies of the new time arrive.
    std::vector<std::uint16_t> Step(std::uint64_t seconds)
    {
        clock.AdvanceSeconds(seconds);
        wnd->OnPaceTimer(qvsys::Time64());
        return Commands();
    }

    std::size_t LogCount(const std::string& text) const
    {
        return static_cast<std::size_t>(std::count_if(
            wnd->LogLines().begin(), wnd->LogLines().end(), [&](const std::string& line) {
                return line.size() >= text.size() &&
                       line.compare(line.size() - text.size(), text.size(), text) == 0;
            }));
    }

    qvsys::CFakeClock clock{1700000000};
    qvsys::CScopedClock scopedClock{clock};
    qvpeers::CFakePlatform fake;
    std::unique_ptr<CTestLinkWnd> wnd;

private:
    std::uint32_t m_marker = 0;
    std::uint64_t m_seenSeq = 0;
};

using Cmds = std::vector<std::uint16_t>;

} // namespace rmtest
