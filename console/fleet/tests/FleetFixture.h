#pragma once
// The fleet windows' test bed: a box list of gateways in App(), a platform link to a fake
// platform on a free port, the link installed as the fleet host's, and scripted file
// choices and message boxes.
#include "common/sys/ScriptedMessageBoxes.h"
#include "common/ui/FileChooser.h"
#include "common/wire/BinArchive.h"
#include "common/wire/KMsgEnvelope.h"
#include "console/fleet/FleetHost.h"
#include "console/model/NaviFilter.h"
#include "console/model/VQAppState.h"
#include "console/model/XDb.h"
#include "console/platform/RMClientWnd.h"
#include "testpeers/FakePlatform.h"
#include "tests/support/TestClock.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace fleettest {

using namespace qvconsole;

struct TGw {
    std::string sn, name, desc;
};

// Replaces the box list of App() with these gateways, in order.
inline void SetGateways(const std::vector<TGw>& gws)
{
    App().m_pXDb = std::make_unique<CXDb>();
    qvwire::CBinArchive ar(static_cast<int>(64 + gws.size() * 128));
    ar.WriteInt32(1);
    ar.WriteInt32(static_cast<std::int32_t>(gws.size()));
    std::int32_t uid = 1;
    for (const TGw& g : gws) {
        ar.WriteString(g.sn);
        ar.WriteInt32(uid++);
        ar.WriteInt32(0);
        ar.WriteInt32(0);
        ar.WriteString(g.name);
        ar.WriteString(g.desc);
        for (int i = 0; i < 5; ++i)
            ar.WriteString({});
        ar.WriteString("0;1;0");
        ar.WriteString({});
    }
    const std::string bytes(ar.Payload());
    qvwire::CBinArchive in(qvwire::CBinArchive::kLoad, bytes.data(), static_cast<int>(bytes.size()));
    std::vector<std::string> sns;
    ASSERT_EQ(App().m_pXDb->MergeBoxList(in, sns), 0);
}

// The host the windows see: a link and, when set, a filter.
struct TTestHost : IFleetHost {
    CRMClientWnd* link = nullptr;
    const TNaviFilter* filter = nullptr;
    std::vector<std::string> closed, deleted;
    CRMClientWnd* RMClient() override { return link; }
    const TNaviFilter* NaviFilter() override { return filter; }
    void CloseBoxWindow(CXBox& box) override { closed.push_back(box.m_strSN); }
    void DeleteBoxItem(CXBox& box) override { deleted.push_back(box.m_strSN); }
};

// Answers the file choosers from a queue (an empty entry cancels) and keeps the requests.
struct TScriptedChooser {
    std::deque<std::optional<std::filesystem::path>> answers;
    std::vector<qvui::FileChooserRequest> asked;
    qvui::FileChooser previous;
    TScriptedChooser()
    {
        previous = qvui::SetFileChooser([this](const qvui::FileChooserRequest& r) {
            asked.push_back(r);
            if (answers.empty())
                return std::optional<std::filesystem::path>();
            auto a = answers.front();
            answers.pop_front();
            return a;
        });
    }
    ~TScriptedChooser() { qvui::SetFileChooser(std::move(previous)); }
};

class FleetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetFleetHost(&host);
        App().m_dwRights = 3;
    }
    void TearDown() override
    {
        if (rm)
            rm->Shutdown();
        rm.reset();
        fake.Stop();
        SetFleetHost(nullptr);
        App().m_pXDb.reset();
    }
    // Starts the fake platform and a connected link to it (a plain link window unless given).
    void Connect(std::unique_ptr<CRMClientWnd> link = nullptr)
    {
        ASSERT_TRUE(fake.Start());
        rm = link ? std::move(link) : std::make_unique<CRMClientWnd>();
        rm->Init();
        rm->Logon("app", "user", "pw", "127.0.0.1", fake.Port());
        ASSERT_TRUE(qvtest::WaitFor([&] { return rm->IsConnected() != 0; }));
        host.link = rm.get();
    }
    // The next frame with the command after `after`; its payload.
    std::optional<qvpeers::FakeFrameRecord> Next(std::uint16_t command, std::uint64_t after,
                                                 std::chrono::milliseconds t = std::chrono::seconds(10))
    {
        return fake.WaitForCommand(command, t, after);
    }
    // The one KMsg of a logged 3000 frame.
    static std::unique_ptr<qvwire::TKMsg> KMsgOf(const qvpeers::FakeFrameRecord& f)
    {
        auto read = qvwire::KMsgEnvelope::Read(f.payload.data(), f.payload.size(), f.header.subCode != 0);
        if (!read.ok() || read.messages.size() != 1)
            return nullptr;
        return std::move(read.messages[0]);
    }

    // First: the link's thread reads it until TearDown has ended the link.
    qvtest::TestClock testClock;
    TTestHost host;
    qvpeers::CFakePlatform fake;
    std::unique_ptr<CRMClientWnd> rm;
};

// A reply record with the data.
inline qvwire::TKMsg Reply(std::int32_t kind, const std::string& data, std::int32_t param = 0)
{
    qvwire::TKMsg m;
    m.m_nKind = kind;
    m.m_nParam = param;
    m.m_data = data;
    return m;
}

} // namespace fleettest
