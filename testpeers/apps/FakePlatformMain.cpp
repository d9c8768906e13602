// qv_fakeplatform: a simulated platform server on 127.0.0.1 for the demo run.
//   qv_fakeplatform --port N --password P [--key K] [--app E --account A] [--db-version V]
//                   [--tdb HOST:PORT:NAME]
// Serves the built-in demo gateways and prints one line per received frame to stderr.
#include "testpeers/FakeZZ.h"
#include "testpeers/FakeZZBodies.h"
#include "testpeers/FakePlatform.h"
#include "testpeers/FakeFleetReplies.h"
#include "testpeers/FakeTagDb.h"

#include <pthread.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int Usage()
{
    std::fprintf(stderr,
                 "usage: qv_fakeplatform --port N --password P [--key K] [--app E --account A]\n"
                 "                       [--db-version V] [--tdb HOST:PORT:NAME]\n");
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
    long port = -1, dbVersion = 1;
    std::string password, key, app, account, tdb;
    bool havePassword = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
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

    // Block the stop signals before the fake's thread starts, so only sigwait sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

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
    fake.SetKMsgScript(qvpeers::FleetDemoScript(qvpeers::DemoTagScript()));
    if (!tdb.empty()) {
        const auto c1 = tdb.find(':');
        const auto c2 = c1 == std::string::npos ? c1 : tdb.find(':', c1 + 1);
        long tdbPort = 0;
        if (c2 == std::string::npos ||
            !ToInt(tdb.substr(c1 + 1, c2 - c1 - 1).c_str(), 1, 65535, tdbPort))
            return Usage();
        auto reply = fake.LogonReplyScript();
        reply.configXml = qvpeers::FakeLogonReply::ConfigXml(
            1, 0, tdb.substr(0, c1), static_cast<int>(tdbPort), tdb.substr(c2 + 1), 0);
        fake.SetLogonReply(reply);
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

    int sig = 0;
    sigwait(&stopSignals, &sig);
    fake.Stop();
    return 0;
}
