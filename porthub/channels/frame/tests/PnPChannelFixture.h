#pragma once
// What the tests of the channels through the platform share: the fake platform with a
// logged-on session, the hub peer behind the application's platform hub socket, a fake
// clock, scripted message boxes, and helpers to read what the fakes got.
#include "common/sys/FakeClock.h"
#include "common/sys/ScriptedMessageBoxes.h"
#include "common/wire/BinArchive.h"
#include "porthub/core/links/JHubSocket.h"
#include "porthub/core/links/RMClientWnd.h"
#include "porthub/core/model/ModuleMgr.h"
#include "porthub/core/model/PortHubState.h"
#include "testpeers/FakeHubPeer.h"
#include "testpeers/FakePlatform.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace qvporthub {

// Little-endian int32 values one after the other (a request's values).
inline std::vector<std::int32_t> Ints(const std::vector<std::uint8_t>& bytes, std::size_t count)
{
    std::vector<std::int32_t> out;
    for (std::size_t i = 0; i < count && 4 * i + 4 <= bytes.size(); ++i) {
        std::int32_t v = 0;
        std::memcpy(&v, bytes.data() + 4 * i, 4);
        out.push_back(v);
    }
    return out;
}

// A PortDataBody as stored (a packed one stays packed); packed -1 when it did not read.
inline std::string ReadStoredPortData(qvwire::CBinArchive& ar, std::int32_t& packed)
{
    std::int32_t raw = 0;
    std::int32_t stored = 0;
    packed = -1;
    ar.ReadInt32(packed);
    ar.ReadInt32(raw);
    ar.ReadInt32(stored);
    std::string data;
    if (stored > 0 && stored <= (1 << 24)) {
        data.resize(static_cast<std::size_t>(stored));
        ar.ReadRaw(data.data(), stored);
    }
    return data;
}

class PnPChannelFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        clock.SetTime64(1700000000);
        CPortHubState& app = PortHubApp();
        ASSERT_TRUE(fake.Start());
        fake.SetPortScrambleKey(std::string(app.m_scrambleKey.begin(), app.m_scrambleKey.end()));
        app.m_platformServer = TServerAddr{"127.0.0.1", fake.Port()};
        session.Create();
        session.Logon("Root", "admin", "pw");
        ASSERT_TRUE(qvtest::WaitFor([&] { return session.m_bLoggedOn; }));
        app.m_pRMClientWnd = &session;

        ASSERT_TRUE(hub.Start());
        ASSERT_EQ(hubSocket.Open("127.0.0.1", hub.Port()), 0);
        app.m_pHubSocket = &hubSocket;
    }
    void TearDown() override
    {
        CPortHubState& app = PortHubApp();
        app.m_pHubSocket = nullptr;
        app.m_pRMClientWnd = nullptr;
        session.Shutdown();
        fake.Stop();
        hub.Stop();
    }

    // The platform's port requests with this sub-command.
    std::vector<qvpeers::FakePortOp> PortOps(std::int32_t subCommand) const
    {
        std::vector<qvpeers::FakePortOp> out;
        for (const auto& op : fake.PortOps())
            if (op.subCommand == subCommand)
                out.push_back(op);
        return out;
    }
    bool WaitPortOp(std::int32_t subCommand, std::size_t count = 1)
    {
        return qvtest::WaitFor([&] { return PortOps(subCommand).size() >= count; });
    }
    std::vector<qvpeers::THubRecord> HubGot(std::uint16_t command) const
    {
        std::vector<qvpeers::THubRecord> out;
        for (const auto& r : hub.Received())
            if (r.command == command)
                out.push_back(r);
        return out;
    }
    bool WaitHub(std::uint16_t command, std::size_t count = 1)
    {
        return qvtest::WaitFor([&] { return HubGot(command).size() >= count; });
    }

    qvsys::CFakeClock clock;
    qvsys::CScopedClock scoped{clock};
    qvsys::CScriptedMessageBoxes boxes;
    qvpeers::CFakePlatform fake;
    CRMClientWnd session;
    qvpeers::CFakeHubPeer hub;
    CJHubSocket hubSocket;
};

} // namespace qvporthub
