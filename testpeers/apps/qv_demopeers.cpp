// qv_demopeers --dir FOLDER [--store] [--bridge]: the demo's peers besides the platform, on
// loopback, until SIGINT or SIGTERM. Prints one line per service with its address, then
// "qv_demopeers: ready"; what happens afterwards goes to stderr too.
//   --store   the application store and its package download service, offering version
//             1.0.0.2 of the demo module DemoNotes (packages are written below FOLDER)
//   --bridge  for the device bridge: the device-access server (echoes every byte), a LAN
//             gateway at 127.0.0.2 that answers the search and, once activated, connects to
//             the bridge port it was given and sends a line every 2 s
#include "testpeers/FakeAccessServer.h"
#include "testpeers/FakeGatewayClient.h"
#include "testpeers/FakeSearchResponder.h"
#include "testpeers/FakeStore.h"
#include "testpeers/PackageHttpServer.h"
#include "testpeers/StopSignals.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr const char* kGatewayIp = "127.0.0.2";
constexpr const char* kModuleVersion = "1.0.0.2";

std::uint32_t Le32(const std::vector<std::uint8_t>& p, std::size_t at)
{
    return p.size() < at + 4 ? 0
                             : std::uint32_t(p[at]) | std::uint32_t(p[at + 1]) << 8 | std::uint32_t(p[at + 2]) << 16 |
                                   std::uint32_t(p[at + 3]) << 24;
}

bool StartStore(const fs::path& dir, qvpeers::CFakeStore& store, qvpeers::CPackageHttpServer& http)
{
    const std::string text = "Quorvex demo module DemoNotes " + std::string(kModuleVersion) +
                             ": installed by QVPatcher from the simulated application store.\n";
    const std::string package = qvpeers::BuildModulePackage(kModuleVersion, {{1, "DemoNotes", "readme.txt", text}});
    const fs::path www = dir / "www" / "qvmodulesv10";
    fs::create_directories(www);
    std::ofstream(www / "2_DemoNotes.bin", std::ios::binary) << package;
    qvpeers::StoreStamp stamp{};
    stamp[0] = 1;
    store.SetStamp(stamp);
    store.SetModuleList(qvpeers::BuildStoreModuleList(
        stamp, {{2, "DemoNotes", "演示说明文档", "DemoNotes\\readme.txt", kModuleVersion,
                 static_cast<std::uint32_t>(package.size()), qvpeers::PackageCheck(package)}}));
    if (!store.Start() || !http.Start(dir / "www"))
        return false;
    std::fprintf(stderr, "qv_demopeers: store on 127.0.0.1:%d\n", store.Port());
    std::fprintf(stderr, "qv_demopeers: packages on %s\n", http.BaseUrl("/qvmodulesv10/").c_str());
    return true;
}

// The LAN gateway's maintenance link: up once the bridge activated it, a line every 2 s.
class CDemoGateway {
public:
    explicit CDemoGateway(qvpeers::CFakeSearchResponder& search) : m_search(search) {}

    void Tick()
    {
        if (!m_link) {
            if (m_search.State(kGatewayIp) != 1)
                return;
            int port = 0;
            for (const auto& r : m_search.Received())
                if (r.device == kGatewayIp && r.command == 882 && Le32(r.payload, 0) == 1)
                    port = static_cast<int>(Le32(r.payload, 4));
            if (port <= 0 || port > 65535)
                return;
            auto link = std::make_unique<qvpeers::CFakeGatewayClient>();
            if (!link->Connect(port, 5000))
                return;
            std::fprintf(stderr, "qv_demopeers: gateway %s connected to the bridge port %d\n", kGatewayIp, port);
            m_link = std::move(link);
            m_echoed = 0;
        }
        const std::string line = "demo gateway " + std::string(kGatewayIp) + " #" + std::to_string(m_sent++) + "\n";
        if (!m_link->SendAll(line) || m_link->ReceiveExact(line.size()) != line) {
            std::fprintf(stderr, "qv_demopeers: gateway link ended\n");
            m_link.reset();
            return;
        }
        if (m_echoed++ == 0)
            std::fprintf(stderr, "qv_demopeers: gateway line echoed through the bridge\n");
    }

private:
    qvpeers::CFakeSearchResponder& m_search;
    std::unique_ptr<qvpeers::CFakeGatewayClient> m_link;
    int m_sent = 0;
    int m_echoed = 0;
};

} // namespace

int main(int argc, char** argv)
{
    fs::path dir;
    bool store = false, bridge = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--dir") == 0 && i + 1 < argc)
            dir = argv[++i];
        else if (std::strcmp(argv[i], "--store") == 0)
            store = true;
        else if (std::strcmp(argv[i], "--bridge") == 0)
            bridge = true;
        else
            dir.clear(), store = bridge = false, i = argc;
    }
    if (dir.empty() || (!store && !bridge)) {
        std::fprintf(stderr, "usage: qv_demopeers --dir FOLDER [--store] [--bridge]\n");
        return 2;
    }

    // Before the peers' threads start, so only the loop below sees them.
    const qvpeers::CStopSignals stop;

    qvpeers::CFakeStore storePeer;
    qvpeers::CPackageHttpServer http;
    if (store && !StartStore(dir, storePeer, http)) {
        std::fprintf(stderr, "qv_demopeers: the store did not start\n");
        return 1;
    }
    qvpeers::CFakeAccessServer access(qvpeers::CFakeAccessServer::Mode::Echo);
    qvpeers::CFakeSearchResponder search;
    CDemoGateway gateway(search);
    if (bridge) {
        search.AddDevice(kGatewayIp);
        if (!access.Start() || !search.Start(0)) {
            std::fprintf(stderr, "qv_demopeers: the bridge's peers did not start\n");
            return 1;
        }
        std::fprintf(stderr, "qv_demopeers: access server on 127.0.0.1:%d\n", access.Port());
        std::fprintf(stderr, "qv_demopeers: gateway %s answers the search on port %d\n", kGatewayIp, search.Port());
    }
    std::fprintf(stderr, "qv_demopeers: ready\n");

    while (!stop.Wait(2))
        if (bridge)
            gateway.Tick();
    http.Stop();
    storePeer.Stop();
    search.Stop();
    access.Stop();
    return 0;
}
