#pragma once
// The store's package download service for tests: Python's http.server serving one folder
// on a free loopback port, as a child process.
#include <sys/types.h>

#include <filesystem>
#include <string>

namespace qvpeers {

class CPackageHttpServer {
public:
    CPackageHttpServer() = default;
    ~CPackageHttpServer();
    CPackageHttpServer(const CPackageHttpServer&) = delete;
    CPackageHttpServer& operator=(const CPackageHttpServer&) = delete;

    // Serves folder (its files below urlRoot, e.g. "/qvmodulesv10/", must lie in
    // folder/qvmodulesv10); false when python3 cannot be started or does not answer in 20 s.
    bool Start(const std::filesystem::path& folder);
    void Stop();
    int Port() const { return m_port; }
    std::string BaseUrl(const std::string& path) const;

private:
    pid_t m_pid = -1;
    int m_port = 0;
};

} // namespace qvpeers
