#pragma once
// What the serial channel tests share: real virtual ports in a folder of their own, the
// fake platform with a logged-on session, the hub peer behind the application's platform
// hub socket, a fake clock, scripted message boxes, and helpers to read what the fakes got.
#include "common/sys/FakeClock.h"
#include "common/sys/ScriptedMessageBoxes.h"
#include "common/sys/VirtualSerial.h"
#include "porthub/core/links/JHubSocket.h"
#include "porthub/core/links/RMClientWnd.h"
#include "porthub/core/model/ModuleMgr.h"
#include "porthub/core/model/ModuleSerial.h"
#include "porthub/core/model/PortHubState.h"
#include "testpeers/FakeHubPeer.h"
#include "testpeers/FakePlatform.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>
#include <memory>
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

// Reads what the local program gets from the port while the event loop runs, at most 10 s
// for want bytes.
inline std::string ReadLink(int fd, std::size_t want)
{
    std::string got;
    qvtest::WaitFor([&] {
        char buffer[4096];
        pollfd p{fd, POLLIN, 0};
        while (got.size() < want && ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
            const ssize_t n = ::read(fd, buffer, sizeof(buffer));
            if (n <= 0)
                break;
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got.size() >= want;
    });
    return got;
}

class SerialChannelFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        clock.SetTime64(1700000000);
        CPortHubState& app = PortHubApp();
        qvsys::FtVspcSetMasterDevice("/dev/ptmx");
        qvsys::FtVspcSetPortFolder(ports.path());
        ASSERT_NE(qvsys::FtVspcApiInitA(), 0);
        app.m_bVspcReady = 1;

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
        qvsys::FtVspcApiClose();
        app.m_bVspcReady = 0;
    }

    template <class T>
    std::unique_ptr<T> MakeChannel(std::int32_t kind, const char* port)
    {
        std::unique_ptr<CModule> made = PortHubApp().m_pModuleMgr->Create(kind);
        std::unique_ptr<T> module(static_cast<T*>(made.release()));
        module->m_strBoxSn = "QV10010001";
        module->SetGuid(qvsys::TGuid::New());
        module->m_strLocalPort = port;
        module->m_params.m_nPort = 2;
        module->m_params.m_nBaud = 9600;
        module->m_params.m_nDataBits = 8;
        module->m_params.m_nStopBits = 2;
        module->m_params.m_nParity = 1;
        return module;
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
    int OpenLink(const char* name) const
    {
        return ::open((ports.path() / name).c_str(), O_RDWR | O_NOCTTY);
    }

    qvsys::CFakeClock clock;
    qvsys::CScopedClock scoped{clock};
    qvtest::TempDir ports;
    qvsys::CScriptedMessageBoxes boxes;
    qvpeers::CFakePlatform fake;
    CRMClientWnd session;
    qvpeers::CFakeHubPeer hub;
    CJHubSocket hubSocket;
};

} // namespace qvporthub
