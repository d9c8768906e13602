#pragma once
// A bridge application object in a temporary program folder, with the ini pointing at
// loopback peers.
#include "fieldgate/shell/FGEApp.h"
#include "tests/support/TestSupport.h"
#include "tests/support/FreePort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace qvfgtest {

// A port free at the moment, for SOCK_STREAM or SOCK_DGRAM.
inline int FreePort(int type)
{
    return qvtest::FreePort(type);
}

inline int FreeUdpPort() { return FreePort(SOCK_DGRAM); }

inline std::string ReadFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct AppFixture {
    qvtest::TempDir dir;
    std::unique_ptr<qvfieldgate::CFGEApp> app;

    explicit AppFixture(const std::string& ini = {})
    {
        if (!ini.empty())
            std::ofstream(dir.path() / "QVFieldGate.ini", std::ios::binary) << ini;
        app = std::make_unique<qvfieldgate::CFGEApp>(dir.path(), 1);
    }
};

} // namespace qvfgtest
