#pragma once
// The common frame of the small fake servers: a listening socket on a free loopback port,
// served on a thread of its own one connection at a time, and a wake pipe that ends the
// thread (handlers poll WakeFd() beside their connection to notice it).
#include <string>
#include <thread>

namespace qvpeers {

// A port nothing holds now, from the range only tests hand out (tests/support/FreePort.h),
// 0 when none.
int FreeLoopbackPort();
// Sends all bytes (no SIGPIPE); false when the connection failed.
bool SendAll(int fd, const std::string& data);

class CLoopbackServer {
public:
    CLoopbackServer() = default;
    virtual ~CLoopbackServer();
    CLoopbackServer(const CLoopbackServer&) = delete;
    CLoopbackServer& operator=(const CLoopbackServer&) = delete;

    // Listens on 127.0.0.1 on a free port; false when it cannot.
    bool Start();
    // Ends the thread; a derived class calls it in its own destructor.
    void Stop();
    int Port() const { return m_port; }

protected:
    // Serves one accepted connection; the socket is closed after it returns.
    virtual void Handle(int fd) = 0;
    int WakeFd() const { return m_wake[0]; }

private:
    void Serve();

    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    int m_port = 0;
    std::thread m_thread;
};

} // namespace qvpeers
