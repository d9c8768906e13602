#pragma once
// The port-mapping benchmarks' programming server: the fake one, registered as the only
// server, its gateway side echoing port data; the run windows' pauses are skipped.
#include "bench/BenchQt.h"
#include "porthub/channels/frame/RTRunWnd.h"
#include "porthub/core/model/PortHubState.h"
#include "testpeers/FakeProgServer.h"

namespace qvbench {

struct CEchoProgServer {
    CEchoProgServer()
    {
        App();
        server.SetKeepBodies(false);
        server.SetAnswerPort(true);
        server.SetEchoAsIs(true);
        ok = server.Start();
        qvporthub::TProgServer s;
        s.m_strName = "bench";
        s.m_strAddr = "127.0.0.1";
        s.m_nPort = server.TcpPort();
        s.m_nHubPort = 9;
        qvporthub::PortHubApp().m_progServers = {s};
        qvporthub::CRTRunWnd::SetWait([](int, int) {});
    }
    ~CEchoProgServer() { server.Stop(); }
    qvpeers::CFakeProgServer server;
    bool ok = false;
};

} // namespace qvbench
