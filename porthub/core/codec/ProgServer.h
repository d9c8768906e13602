#pragma once
// One programming server of the platform's logon reply, and one platform server address of
// a customer plug-in's server list.
#include <cstdint>
#include <string>

namespace qvporthub {

// The platform's public host: a setting; the programming servers default to it as well.
inline constexpr const char* kDefaultPlatformHost = "127.0.0.1";
inline constexpr std::int32_t kDefaultPlatformPort = 6181;
inline constexpr std::int32_t kDefaultProgServerPort = 6182;
inline constexpr std::int32_t kDefaultHubPort = 5193;

struct TProgServer {
    std::int32_t m_nIndex = 0;                      // set by the reply's reader
    std::string m_strName;                          // "nm"
    std::string m_strAddr = kDefaultPlatformHost;   // "addr": RT link and hub socket host
    std::string m_strAddrGw;                        // "addrgw": empty means m_strAddr
    std::int32_t m_nPort = kDefaultProgServerPort;  // "port": RT TCP port
    std::int32_t m_nHubPort = kDefaultHubPort;      // "portts": hub datagram port

    // The address the gateway is to use.
    const std::string& GatewayAddr() const { return m_strAddrGw.empty() ? m_strAddr : m_strAddrGw; }
};

struct TServerAddr {
    std::string m_strHost;
    std::int32_t m_nPort = kDefaultPlatformPort;
};

} // namespace qvporthub
