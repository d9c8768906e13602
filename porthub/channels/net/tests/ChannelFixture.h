#pragma once
// The channels' end-to-end fixture: the program state installed, the fake platform with one
// programming server (the fake programming server and its hub side), a logged-on platform
// session, and helpers to read what the platform and the server were sent.
#include "common/sys/ScriptedMessageBoxes.h"
#include "common/wire/BinArchive.h"
#include "porthub/channels/frame/RTRunWnd.h"
#include "porthub/channels/frame/RunWndBase.h"
#include "porthub/core/links/PortOpBody.h"
#include "porthub/core/links/RMClientWnd.h"
#include "porthub/core/model/ModuleMgr.h"
#include "porthub/core/model/PortHubState.h"
#include "testpeers/FakeHubPeer.h"
#include "testpeers/FakePlatform.h"
#include "testpeers/FakeProgServer.h"
#include "tests/support/FreePort.h"
#include "tests/support/TestClock.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QListWidget>
#include <QProcess>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace qvchantest {

using namespace qvporthub;
using qvtest::WaitFor;

inline constexpr const char* kSn = "QV10010001";
inline constexpr const char* kGatewayAddr = "gw.example";

// A port-state report (sub-command 101) as the platform read it.
struct StateReport {
    std::int32_t state = -1;
    std::string addr;
    std::int32_t port = 0, a = 0, b = 0;
};

inline StateReport ReadStateReport(const qvpeers::FakePortOp& op)
{
    StateReport r;
    qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, op.values.data(), static_cast<int>(op.values.size()));
    ar.ReadInt32(r.state);
    ar.ReadStdString(r.addr);
    ar.ReadInt32(r.port);
    ar.ReadInt32(r.a);
    ar.ReadInt32(r.b);
    return r;
}

// Whether any of a run window's lines holds `part`.
inline bool AnyLineHas(const std::vector<std::string>& lines, const std::string& part)
{
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

// How many of a run window's lines hold `part`.
inline std::ptrdiff_t LinesWith(const std::vector<std::string>& lines, const std::string& part)
{
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

// Whether a line holding `part` was shown in a run window's list since the watch began (the
// list is emptied then). Polled: a list that passes its limit is emptied again.
class LineWatch {
public:
    LineWatch(const CRunWndBase& wnd, int listId, std::string part) : m_wnd(wnd), m_id(listId), m_part(std::move(part))
    {
        if (auto* list = wnd.Ctl<QListWidget>(listId))
            list->clear();
    }
    bool Seen()
    {
        m_seen = m_seen || AnyLineHas(m_wnd.ListLines(m_id), m_part);
        return m_seen;
    }

private:
    const CRunWndBase& m_wnd;
    int m_id;
    std::string m_part;
    bool m_seen = false;
};

// A free port on 127.0.0.1 of the given type.
inline int FreePort(int type)
{
    return qvtest::FreePort(type);
}

// nc as a child: what it reads from its peer collects in Out().
class NetCat {
public:
    explicit NetCat(const QStringList& args)
    {
        m_proc.setProgram(QStringLiteral("nc"));
        m_proc.setArguments(args);
        m_proc.start();
    }
    ~NetCat()
    {
        m_proc.kill();
        m_proc.waitForFinished(qvtest::PatientMs(2000));
    }
    bool Started() { return m_proc.waitForStarted(qvtest::PatientMs(30000)); }
    void Write(const std::string& s) { m_proc.write(s.data(), static_cast<qint64>(s.size())); }
    std::string Out()
    {
        m_out += m_proc.readAllStandardOutput().toStdString();
        return m_out;
    }
    QProcess& Process() { return m_proc; }

private:
    QProcess m_proc;
    std::string m_out;
};

class ChannelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallPortHubApp(&state);
        ASSERT_TRUE(server.Start());
        server.SetAnswerPort(true);
        ASSERT_TRUE(hub.Start());
        hub.SetGrantPort(static_cast<std::uint32_t>(server.UdpPort()));
        ASSERT_TRUE(platform.Start());
        state.m_platformServer = TServerAddr{"127.0.0.1", platform.Port()};
        platform.SetProgHubXml(qvpeers::CFakePlatform::ProgHubXml(
            {{"srv", "127.0.0.1", kGatewayAddr, std::to_string(server.TcpPort()), std::to_string(hub.Port())}}));
        session.Create();
        session.Logon("Root", "admin", "pw");
        ASSERT_TRUE(WaitFor([&] { return session.m_bLoggedOn; }));
        ASSERT_EQ(state.m_progServers.size(), 1u);
        state.m_pRMClientWnd = &session;
        previousWait = CRTRunWnd::SetWait([](int, int) {});
    }
    void TearDown() override
    {
        state.m_pModuleMgr->StopAll();
        CRTRunWnd::SetWait(previousWait);
        state.m_pRMClientWnd = nullptr;
        session.Shutdown();
        InstallPortHubApp(nullptr);
        platform.Stop();
    }

    // A channel of the kind in the manager (the reply routers find it there).
    template <class M>
    M& AddChannel(std::int32_t kind)
    {
        auto m = state.m_pModuleMgr->Create(kind);
        m->SetGuid(qvsys::TGuid::New());
        m->m_strBoxSn = kSn;
        return static_cast<M&>(*state.m_pModuleMgr->Add(std::move(m)));
    }

    // A TCP channel (kind 1 or 4) to 192.168.1.10:102 behind the gateway, with its run window
    // made and attached, not started; dynamic: its link goes through the tunnel.
    template <class M, class W>
    W& MakeTcpChannel(std::int32_t kind, bool dynamic)
    {
        M& m = AddChannel<M>(kind);
        m.m_nListenPort = FreePort(SOCK_STREAM);
        m.m_params.m_strTcpTarAddr = "192.168.1.10";
        m.m_params.m_nTcpTarPort = 102;
        m.m_params.m_strTcpBindAddr = "0.0.0.0";
        m.m_params.m_nTcpBindPort = 0;
        m.m_nTimeout = 300;
        auto wnd = std::make_unique<W>(m);
        wnd->Create();
        wnd->SetControlChecked(IDC_DYNLINK, dynamic);
        W& ref = *wnd;
        m.AttachRunWnd(std::move(wnd));
        return ref;
    }

    std::vector<StateReport> Reports() const
    {
        std::vector<StateReport> out;
        for (const auto& op : platform.PortOps())
            if (op.subCommand == PORTOP_PORT_STATE)
                out.push_back(ReadStateReport(op));
        return out;
    }
    std::vector<qvpeers::FakePortOp> ServerOps(std::int32_t sub) const
    {
        std::vector<qvpeers::FakePortOp> out;
        for (const auto& op : server.PortOps())
            if (op.subCommand == sub)
                out.push_back(op);
        return out;
    }

    // First: the channels' threads read it until the state below has gone.
    qvtest::TestClock testClock;
    CPortHubState state;
    qvpeers::CFakeProgServer server;
    qvpeers::CFakeHubPeer hub;
    qvpeers::CFakePlatform platform;
    CRMClientWnd session;
    CRTRunWnd::WaitFn previousWait;
};

} // namespace qvchantest
