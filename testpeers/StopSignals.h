#pragma once
// The main loop of a peer program: SIGINT and SIGTERM are blocked before any thread starts
// (so no other thread takes them) and then waited for between the loop's rounds.
#include <pthread.h>
#include <signal.h>

#include <ctime>

namespace qvpeers {

class CStopSignals {
public:
    CStopSignals()
    {
        sigemptyset(&m_set);
        sigaddset(&m_set, SIGINT);
        sigaddset(&m_set, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &m_set, nullptr);
    }
    // True when a stop signal came within the seconds, false when they passed.
    bool Wait(int seconds) const
    {
        const timespec wait{seconds, 0};
        return sigtimedwait(&m_set, nullptr, &wait) >= 0;
    }

private:
    sigset_t m_set;
};

} // namespace qvpeers
