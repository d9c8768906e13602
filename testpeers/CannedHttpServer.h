#pragma once
// A tiny HTTP server on a loopback port that answers every request with one canned
// reply (status and body), for tests of clients facing a misbehaving server. It keeps
// the last request it read so a test can check what the client sent. Serves on a thread
// of its own, one connection at a time.
#include "testpeers/LoopbackServer.h"

#include <atomic>
#include <mutex>
#include <string>

namespace qvpeers {

class CCannedHttpServer : public CLoopbackServer {
public:
    CCannedHttpServer();
    ~CCannedHttpServer() override;

    void SetReply(int status, const std::string& body);
    // Answers without a Content-Length header (the body ends with the connection).
    void SetOmitContentLength(bool omit) { m_omitLength = omit; }

    // The request line ("POST /query?db=x HTTP/1.1"), its body, and how many were served.
    std::string LastRequestLine() const;
    std::string LastBody() const;
    // The request line and headers of the last request.
    std::string LastRequestHead() const;
    int RequestCount() const { return m_requests.load(); }

private:
    void Handle(int fd) override;

    mutable std::mutex m_lock;
    int m_status = 200;
    std::string m_body;
    std::string m_lastLine;
    std::string m_lastBody;
    std::atomic<int> m_requests{0};
    std::atomic<bool> m_omitLength{false};
    std::string m_lastHead;
};

} // namespace qvpeers
