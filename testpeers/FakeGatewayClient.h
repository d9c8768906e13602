#pragma once
// CFakeGatewayClient: a LAN gateway's maintenance connection to the bridge port, as a
// plain blocking TCP client on loopback with bounded waits (a test never hangs on it).
#include <cstddef>
#include <cstdint>
#include <string>

namespace qvpeers {

class CFakeGatewayClient {
public:
    CFakeGatewayClient() = default;
    ~CFakeGatewayClient();
    CFakeGatewayClient(const CFakeGatewayClient&) = delete;
    CFakeGatewayClient& operator=(const CFakeGatewayClient&) = delete;

    // Connects to 127.0.0.1:port; reads time out after timeoutMs.
    bool Connect(int port, int timeoutMs = 10000);
    bool SendAll(const void* data, std::size_t n);
    bool SendAll(const std::string& s) { return SendAll(s.data(), s.size()); }
    // Exactly n bytes, or fewer when the stream ended, failed or timed out.
    std::string ReceiveExact(std::size_t n);
    // True when the peer ended the stream (reads 0) within the timeout; bytes before the
    // end are counted into *drained when given.
    bool WaitEnd(std::size_t* drained = nullptr);
    void ShutdownWrite();
    void Close();
    int LocalPort() const { return m_localPort; }
    int Handle() const { return m_fd; }

private:
    int m_fd = -1;
    int m_localPort = 0;
};

} // namespace qvpeers
