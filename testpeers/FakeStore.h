#pragma once
// The application store as the updater meets it: a TCP server on a loopback port that
// answers the bare RT-frame requests 1010 (log on) and 1000 (stamp) with its 16-byte
// catalogue stamp and 1100 with its packed module list. It also builds the store's module
// lists and module packages for tests (packages are then served by any HTTP server).
#include "testpeers/LoopbackServer.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace qvpeers {

struct StoreListEntry {
    std::uint32_t kind = 1;
    std::string name; // GBK
    std::string desc;
    std::string file;
    std::string version;
    std::uint32_t length = 0;
    std::string check;
};

struct PackageEntry {
    std::uint32_t flag = 1; // 0: the entry is this word alone
    std::string folder;     // GBK, '\' separated
    std::string name;
    std::string content;
};

using StoreStamp = std::array<std::uint8_t, 16>;

// The unpacked module list: u32 | stamp | u32 | i32 count | entries.
std::string BuildStoreModuleList(const StoreStamp& stamp, const std::vector<StoreListEntry>& entries);
// A module package of this version with these entries, MD5 trailer included.
std::string BuildModulePackage(const std::string& version, const std::vector<PackageEntry>& entries);
// The package payload alone (u32 | count | entries), and a package around any payload.
std::string BuildPackagePayload(const std::vector<PackageEntry>& entries, std::uint32_t count);
// packedLengthDelta is added to the stated packed length (for damaged packages).
std::string WrapPackagePayload(const std::string& version, const std::string& payload, std::uint32_t rawLength,
                               std::uint32_t packedLengthDelta = 0);
// The MD5 text of a package (32 upper-case hexadecimal digits of its trailer).
std::string PackageCheck(const std::string& package);

class CFakeStore : public CLoopbackServer {
public:
    CFakeStore();
    ~CFakeStore() override;

    void SetStamp(const StoreStamp& stamp);
    // The list the 1100 reply carries (unpacked), with the reply header's flags and sub-code.
    void SetModuleList(const std::string& list, std::uint32_t flags = 1, std::uint16_t subCode = 0);
    // Raw bytes sent after each reply (garbage, a frame of its own...).
    void SetExtraReplyBytes(const std::string& bytes);

    // Commands in the order received, and the first request's bytes.
    std::vector<std::uint16_t> Commands() const;
    std::string FirstRequest() const;
    int Connections() const { return m_connections.load(); }
    // Closes the current connection from the store's side.
    void DropConnection();

private:
    void Handle(int fd) override;
    std::string Reply(std::uint16_t command);

    mutable std::mutex m_lock;
    StoreStamp m_stamp{};
    std::string m_list;
    std::uint32_t m_listFlags = 1;
    std::uint16_t m_listSubCode = 0;
    std::string m_extra;
    std::vector<std::uint16_t> m_commands;
    std::string m_first;
    std::atomic<int> m_connections{0};
    std::atomic<bool> m_drop{false};
};

} // namespace qvpeers
