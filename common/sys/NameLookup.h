#pragma once
// Host names looked up off the caller's thread. The blocking resolver may take seconds, or
// never answer at all when the name service is down without refusing; a window, a link or a
// stop must not wait for it. Each name being looked up has one detached thread of its own,
// shared by everyone who asks for that name meanwhile. The caller is told of the answer (a
// wake-up, or a call on its own event loop) and may give up at any time; nothing ever waits
// for the thread, which runs out on its own, even after the program has begun to exit.
// The answer is what the blocking lookup gives: the first IPv4 address of the name.
#include <netinet/in.h>

#include <functional>
#include <memory>
#include <stop_token>
#include <string>

namespace qvsys {

namespace detail {
struct NameInterest;
}

// A dotted IPv4 address (inet_aton's forms).
bool ParseDottedIpv4(const std::string& text, in_addr& out);
// On the calling thread, however long it takes: a dotted address at once, else the first
// IPv4 address of the name. False for an empty or unknown name. Never for a name on a
// window's thread: with thread checks on (ThreadOwner.h) that aborts.
bool LookUpIpv4(const std::string& host, in_addr& out);

// The resolver behind every name lookup (not dotted addresses), for tests: it may block as a
// dead name service does. An empty one restores the system's. Lookups already running keep
// the one they started with.
using NameResolver = std::function<bool(const std::string& name, in_addr& out)>;
void SetNameResolver(NameResolver resolver);

// One caller's lookup, used on the thread that made it.
class CNameLookup {
public:
    enum class State { Idle, Running, Found, NotFound };
    using Answered = std::function<void(bool found, const in_addr& address)>;

    CNameLookup() = default;
    ~CNameLookup();
    CNameLookup(const CNameLookup&) = delete;
    CNameLookup& operator=(const CNameLookup&) = delete;

    // Starts looking the name up, giving up any lookup this object had. wake (may be empty)
    // runs on the lookup's thread once the answer is in, never after Cancel returns: it must
    // be short and must not call this object (signal a loop's wake-up).
    void Start(const std::string& name, std::function<void()> wake = {});
    // As Start, with the answer handed to answered on this thread's event loop, unless Cancel
    // (or the destructor) comes first. The thread must run a Qt event loop.
    void StartOnLoop(const std::string& name, Answered answered);
    // For a step that needs the host's address on this thread: a dotted address is put in
    // out at once (true, no thread, nothing pending); anything else is looked up as
    // StartOnLoop does (false), its answer coming to answered.
    bool StartOnLoopUnlessDotted(const std::string& host, in_addr& out, Answered answered);
    // Idle when none was started (or it was cancelled), Running until the answer is in, then
    // Found (address set) or NotFound.
    State Poll(in_addr& address) const;
    bool IsRunning() const;
    // Started and not cancelled since: running, or answered and the answer still kept.
    bool IsStarted() const { return m_interest != nullptr; }
    // Forgets the lookup and its answer; the thread runs out unheard.
    void Cancel();

private:
    class Receiver;
    void Join(const std::string& name, std::function<void()> wake);
    void Deliver();

    std::shared_ptr<detail::NameInterest> m_interest;
    Receiver* m_receiver = nullptr; // StartOnLoop's, on the caller's thread
    Answered m_answered;
};

enum class LookupWait { Found, NotFound, Stopped };
// Waits on the calling thread for the host's address (a dotted one at once), giving up as
// soon as stop is asked: for a thread of its own whose stop must not wait out the name service,
// never a window's (checked as LookUpIpv4 is).
LookupWait WaitForIpv4(const std::string& host, in_addr& out, std::stop_token stop);

} // namespace qvsys
