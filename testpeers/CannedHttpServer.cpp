/*
 * Takes one HTTP request from each connection, records it and sends back the reply configured at
 * that moment. Handle reads until the headers and the declared body are complete, then swaps data
 * with the test under m_lock: it stores the request and copies the reply. The test side uses
 * SetReply and the Last functions under the same lock, so a reply can be changed between requests
 * while the server runs.
 */
#include "testpeers/CannedHttpServer.h"
#include "tests/support/TestTime.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <strings.h>

namespace qvpeers {

namespace {

// Requests larger than this are cut off: the server is for tests, not for uploads.
constexpr size_t kMaxRequest = 1 << 20;

// Expects header lines that each end in CRLF. The search starts after the first CRLF, which skips
// the request line, and compares names without regard to case. A missing header gives 0, meaning
// no body to wait for.
size_t ContentLength(const std::string& head)
{
    size_t pos = 0;
    while ((pos = head.find("\r\n", pos)) != std::string::npos) {
        pos += 2;
        static const char kName[] = "content-length:";
        if (head.size() - pos >= sizeof(kName) - 1 && ::strncasecmp(head.c_str() + pos, kName, sizeof(kName) - 1) == 0)
            return std::strtoul(head.c_str() + pos + sizeof(kName) - 1, nullptr, 10);
    }
    return 0;
}

} // namespace

CCannedHttpServer::CCannedHttpServer() = default;

CCannedHttpServer::~CCannedHttpServer()
{
    // Stops serving while the members that Handle uses still exist.
    Stop();
}

void CCannedHttpServer::SetReply(int status, const std::string& body)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_status = status;
    m_body = body;
}

std::string CCannedHttpServer::LastRequestLine() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lastLine;
}

std::string CCannedHttpServer::LastRequestHead() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lastHead;
}

std::string CCannedHttpServer::LastBody() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lastBody;
}

void CCannedHttpServer::Handle(int fd)
{
    std::string data;
    size_t headEnd = std::string::npos;
    size_t need = 0;
    char buf[4096];
    for (;;) {
        // The wake descriptor is polled too, so stopping the server interrupts a wait for a slow
        // client.
        pollfd fds[2] = {{fd, POLLIN, 0}, {WakeFd(), POLLIN, 0}};
        if (::poll(fds, 2, qvtest::PatientMs(5000)) <= 0 || fds[1].revents)
            return; // a silent client, or the server stops
        const ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
        if (n <= 0)
            return;
        data.append(buf, static_cast<size_t>(n));
        if (data.size() > kMaxRequest)
            return;
        if (headEnd == std::string::npos) {
            headEnd = data.find("\r\n\r\n");
            // Total bytes to wait for: with the blank line found at 40 and a length of 12, reading
            // goes on until 40 + 4 + 12 = 56 bytes are in. The + 2 keeps the CRLF of the last
            // header line.
            if (headEnd != std::string::npos)
                need = headEnd + 4 + ContentLength(data.substr(0, headEnd + 2));
        }
        if (headEnd != std::string::npos && data.size() >= need)
            break;
    }
    int status;
    std::string body;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_lastLine = data.substr(0, data.find("\r\n"));
        m_lastBody = data.substr(headEnd + 4);
        m_lastHead = data.substr(0, headEnd + 2);
        // Copied so that sending happens without the lock held.
        status = m_status;
        body = m_body;
    }
    const std::string length = m_omitLength ? std::string() : "Content-Length: " + std::to_string(body.size()) + "\r\n";
    const std::string reply = "HTTP/1.1 " + std::to_string(status) + " Canned\r\nContent-Type: application/json\r\n" +
                              length + "Connection: close\r\n\r\n" + body;
    SendAll(fd, reply);
    ++m_requests;
}

} // namespace qvpeers
