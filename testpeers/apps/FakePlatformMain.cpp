// qv_fakeplatform: a simulated platform server on 127.0.0.1 for the demo run.
//   qv_fakeplatform --port N --password P [--key K] [--app E --account A] [--db-version V]
//                   [--tdb HOST:PORT:NAME | --influx DAYS] [--progserver]
// Serves the built-in demo gateways with their demo answers, pushes their values every 2 s,
// and prints one line per received frame to stderr. --influx starts a private influxd with
// DAYS of the demo points' history and names it in the logon reply; it stops with the fake.
// --progserver also runs a programming server on loopback (its gateway side echoes port
// data, its hub side grants a dynamic port) and lists it to the port-mapping program.
#include "testpeers/FakeZZ.h"
#include "testpeers/FakeZZBodies.h"
#include "testpeers/FakePlatform.h"
#include "testpeers/FakeFleetReplies.h"
#include "testpeers/FakeDemo.h"
#include "testpeers/FakeHubPeer.h"
#include "testpeers/FakeProgServer.h"
#include "testpeers/InfluxFixture.h"
#include "testpeers/StopSignals.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

namespace {

int Usage()
{
    std::fprintf(stderr,
                 "usage: qv_fakeplatform --port N --password P [--key K] [--app E --account A]\n"
                 "                       [--db-version V] [--tdb HOST:PORT:NAME | --influx DAYS]\n"
                 "                       [--progserver]\n");
    return 2;
}

bool ToInt(const char* text, long lo, long hi, long& out)
{
    char* end = nullptr;
    errno = 0;
    out = std::strtol(text, &end, 10);
    return errno == 0 && end != text && *end == 0 && out >= lo && out <= hi;
}

} // namespace

int main(int argc, char** argv)
{
    long port = -1, dbVersion = 1, influxDays = 0;
    std::string password, key, app, account, tdb;
    bool havePassword = false, progServer = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--progserver") {
            progServer = true;
            continue;
        }
        if (i + 1 >= argc)
            return Usage();
        const char* v = argv[++i];
        if (a == "--port") {
            if (!ToInt(v, 0, 65535, port))
                return Usage();
        } else if (a == "--password") {
            password = v;
            havePassword = true;
        } else if (a == "--key") {
            key = v;
        } else if (a == "--app") {
            app = v;
        } else if (a == "--account") {
            account = v;
        } else if (a == "--db-version") {
            if (!ToInt(v, 0, 0x7FFFFFFF, dbVersion))
                return Usage();
        } else if (a == "--tdb") {
            tdb = v;
        } else if (a == "--influx") {
            if (!ToInt(v, 1, 30, influxDays))
                return Usage();
        } else {
            return Usage();
        }
    }
    if (port < 0 || !havePassword)
        return Usage();
    if (!key.empty() && key.size() != 16) {
        std::fprintf(stderr, "qv_fakeplatform: the key must be 16 bytes\n");
        return 2;
    }

    // Before the fake's thread starts, so only the main loop sees them.
    const qvpeers::CStopSignals stop;

    qvpeers::CFakePlatform fake;
    qvpeers::CFakeZZ zz;
    qvpeers::ScriptDemoZZ(zz);
    zz.Attach(fake);
    if (!key.empty())
        fake.SetLogonKey(key);
    if (!account.empty())
        fake.AddAccount(app, account, password);
    else
        fake.SetPassword(password);
    fake.SetDbVersion(static_cast<std::uint32_t>(dbVersion));
    qvpeers::ScriptDemoPlatform(fake);
    std::unique_ptr<qvpeers::CInfluxFixture> influx;
    if (influxDays > 0) {
        influx = std::make_unique<qvpeers::CInfluxFixture>();
        if (!qvpeers::CInfluxFixture::Available() || !influx->Start() || !influx->CreateDatabase("demo")) {
            std::fprintf(stderr, "qv_fakeplatform: influxd did not start: %s\n", influx->LastError().c_str());
            return 1;
        }
        const std::int64_t now = std::time(nullptr);
        const auto rows = qvpeers::DemoHistoryPoints(fake.Gateways(), now - influxDays * 86400, now, 300);
        if (!influx->WritePoints("demo", rows)) {
            std::fprintf(stderr, "qv_fakeplatform: writing the history failed: %s\n", influx->LastError().c_str());
            return 1;
        }
        // Flag 3: measurement = SN, tag = point name, both as they are.
        tdb = influx->Host() + ":" + std::to_string(influx->HttpPort()) + ":demo:3";
        std::fprintf(stderr, "qv_fakeplatform: history database on %s:%d\n", influx->Host().c_str(),
                     influx->HttpPort());
    }
    if (!tdb.empty()) {
        const auto c1 = tdb.find(':');
        const auto c2 = c1 == std::string::npos ? c1 : tdb.find(':', c1 + 1);
        const auto c3 = c2 == std::string::npos ? c2 : tdb.find(':', c2 + 1);
        long tdbPort = 0, tdbFlag = 0;
        if (c2 == std::string::npos ||
            !ToInt(tdb.substr(c1 + 1, c2 - c1 - 1).c_str(), 1, 65535, tdbPort) ||
            (c3 != std::string::npos && !ToInt(tdb.substr(c3 + 1).c_str(), 0, 3, tdbFlag)))
            return Usage();
        const std::string name = tdb.substr(c2 + 1, c3 == std::string::npos ? std::string::npos : c3 - c2 - 1);
        auto reply = fake.LogonReplyScript();
        reply.configXml = qvpeers::FakeLogonReply::ConfigXml(
            1, 0, tdb.substr(0, c1), static_cast<int>(tdbPort), name, static_cast<int>(tdbFlag));
        fake.SetLogonReply(reply);
    }
    // The programming server the port-mapping program maps its channels through.
    qvpeers::CFakeProgServer prog;
    qvpeers::CFakeHubPeer hub;
    if (progServer) {
        prog.SetKeepBodies(false);
        prog.SetAnswerPort(true);
        if (!prog.Start() || !hub.Start()) {
            std::fprintf(stderr, "qv_fakeplatform: the programming server did not start\n");
            return 1;
        }
        hub.SetGrantPort(static_cast<std::uint32_t>(prog.UdpPort()));
        qvpeers::CFakePlatform::ProgHubNode node;
        node.nm = "本机演示编程服务器";
        node.addr = "127.0.0.1";
        node.port = std::to_string(prog.TcpPort());
        node.portts = std::to_string(hub.Port());
        fake.SetProgHubXml(qvpeers::CFakePlatform::ProgHubXml({node}));
        std::fprintf(stderr, "qv_fakeplatform: programming server on 127.0.0.1:%d (hub %d)\n", prog.TcpPort(),
                     hub.Port());
    }
    fake.SetFrameObserver([](const qvpeers::FakeFrameRecord& r) {
        std::fprintf(stderr, "%lld conn=%d%s cmd=%u sub=%u flags=%u value=%u len=%zu\n",
                     static_cast<long long>(r.timeMs), r.conn, r.zz ? " zz" : "",
                     r.header.command, r.header.subCode, r.header.flags, r.header.value,
                     r.payload.size());
    });
    if (!fake.Start(static_cast<int>(port))) {
        std::fprintf(stderr, "qv_fakeplatform: cannot listen on 127.0.0.1:%ld: %s\n", port,
                     std::strerror(errno));
        return 1;
    }
    std::fprintf(stderr, "qv_fakeplatform: listening on 127.0.0.1:%d\n", fake.Port());

    // Values move: every 2 s the consoles get the points' current values.
    while (!stop.Wait(2))
        qvpeers::PushDemoValues(fake, std::time(nullptr));
    fake.Stop();
    hub.Stop();
    prog.Stop();
    return 0;
}
