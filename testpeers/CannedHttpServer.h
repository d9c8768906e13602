#pragma once
// A tiny HTTP server on a loopback port that answers every request with one canned
// reply (status and body), for tests of clients facing a misbehaving server. It keeps
// the last request it read so a test can check what the client sent. Serves on a thread
// of its own, one connection at a time.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace qvpeers {

class CCannedHttpServer {
public:
    CCannedHttpServer();
    ~CCannedHttpServer();
    CCannedHttpServer(const CCannedHttpServer&) = delete;
    CCannedHttpServer& operator=(const CCannedHttpServer&) = delete;

    // Listens on 127.0.0.1 on a free port; false when it cannot.
    bool Start();
    void Stop();
    int Port() const { return m_port; }

    void SetReply(int status, const std::string& body);

    // The request line ("POST /query?db=x HTTP/1.1"), its body, and how many were served.
    std::string LastRequestLine() const;
    std::string LastBody() const;
    int RequestCount() const { return m_requests.load(); }

private:
    void Serve();
    void Handle(int fd);

    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    int m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_lock;
    int m_status = 200;
    std::string m_body;
    std::string m_lastLine;
    std::string m_lastBody;
    std::atomic<int> m_requests{0};
};

} // namespace qvpeers
