#pragma once
// CFakeSearchResponder: LAN gateways as the bridge's search sees them. One socket on
// 0.0.0.0:port takes the broadcast search; each device has a socket of its own on
// 127.0.0.N:port and answers from it: FOUND (881) to a search, ACTIVATE (882) to an
// activation (whose switch sets its link state), STATUS (883) with its link state and a
// status payload to a poll. Frames are read with this fake's own reader (head 0x90EB90EB,
// tail 0x09D709D7, CRC-16/MODBUS high byte first). Thread of its own.
#include <atomic>
#include <memory>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qvpeers {

struct TSearchRecord {
    std::string device;     // the device that got it; "*" for the broadcast socket
    std::uint32_t command = 0;
    std::vector<std::uint8_t> payload;
    int senderPort = 0;
};

class CFakeSearchResponder {
public:
    CFakeSearchResponder();
    ~CFakeSearchResponder();
    CFakeSearchResponder(const CFakeSearchResponder&) = delete;
    CFakeSearchResponder& operator=(const CFakeSearchResponder&) = delete;

    // port 0: a free port. Devices are added before Start.
    void AddDevice(const std::string& ip, std::uint32_t state = 0);
    bool Start(int port = 0);
    void Stop();
    int Port() const { return m_port; }

    std::vector<TSearchRecord> Received() const;
    int Count(const std::string& device, std::uint32_t command) const;
    std::uint32_t State(const std::string& device) const;

    static std::vector<std::uint8_t> Build(std::uint32_t command, std::uint32_t state,
                                           const std::vector<std::uint8_t>& payload = {});
    // Any bytes from a device's socket to the last bridge address seen.
    void SendFrom(const std::string& device, const std::vector<std::uint8_t>& bytes);

private:
    struct Device {
        std::string ip;
        int fd = -1;
        std::atomic<std::uint32_t> state{0};
    };
    void Loop();
    void Handle(Device* d, const std::uint8_t* data, std::size_t n, const void* from);

    int m_any = -1;
    int m_port = 0;
    std::vector<std::unique_ptr<Device>> m_devices;
    mutable std::mutex m_lock;
    std::vector<TSearchRecord> m_received;
    std::vector<std::uint8_t> m_lastBridge; // sockaddr_in bytes
    std::atomic<bool> m_answer{true};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace qvpeers
