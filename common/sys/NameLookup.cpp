#include "common/sys/NameLookup.h"

#include "common/sys/ExitCleanup.h"
#include "common/sys/ThreadOwner.h"
#include "common/sys/TsanMarks.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace qvsys {

namespace detail {

// One caller's share in a lookup, kept by the caller and by the lookup until it answers.
struct NameInterest {
    std::mutex lock;
    bool answered = false;
    bool found = false;
    in_addr address{};
    std::function<void()> wake; // emptied by Cancel
};

} // namespace detail

namespace {

const QEvent::Type kNameAnsweredEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// The lookups under way by name, and who waits for each. Never destroyed: a lookup's thread
// may answer after the static destructors have run.
struct NameLookupTable {
    std::mutex lock;
    std::map<std::string, std::vector<std::shared_ptr<detail::NameInterest>>> running;
    NameResolver resolver;
    bool exiting = false; // once exit() has begun nobody is woken: their objects may be gone
};

NameLookupTable& Lookups()
{
    static NameLookupTable* const table = [] {
        auto* t = new NameLookupTable;
        AddExitStep([t] {
            std::lock_guard guard(t->lock); // waits for wake-ups under way, never for a lookup
            t->exiting = true;
        });
        return t;
    }();
    return *table;
}

bool SystemLookup(const std::string& name, in_addr& out)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &list) != 0 || !list)
        return false;
    out = reinterpret_cast<const sockaddr_in*>(list->ai_addr)->sin_addr;
    ::freeaddrinfo(list);
    return true;
}

bool ResolveWith(const NameResolver& resolver, const std::string& name, in_addr& out)
{
    return resolver ? resolver(name, out) : SystemLookup(name, out);
}

NameResolver CurrentResolver()
{
    NameLookupTable& table = Lookups();
    std::lock_guard guard(table.lock);
    return table.resolver;
}

void AnswerLookup(const std::string& name, bool found, const in_addr& address)
{
    NameLookupTable& table = Lookups();
    std::lock_guard guard(table.lock);
    const auto it = table.running.find(name);
    if (it == table.running.end())
        return;
    const auto interests = std::move(it->second);
    table.running.erase(it);
    for (const auto& interest : interests) {
        std::lock_guard hold(interest->lock);
        interest->answered = true;
        interest->found = found;
        interest->address = address;
        if (interest->wake && !table.exiting)
            interest->wake();
    }
}

void RunLookup(const std::string& name, NameResolver resolver)
{
    try {
        std::thread([name, resolver = std::move(resolver)] {
            in_addr address{};
            const bool found = ResolveWith(resolver, name, address);
            AnswerLookup(name, found, address);
        }).detach();
    } catch (const std::system_error&) {
        AnswerLookup(name, false, in_addr{}); // no thread to be had: a lookup that failed
    }
}

// A window's thread never waits for the name service: where thread checks are on, a blocking
// lookup of a name there aborts at once instead of holding the window in a test that
// happens to get a quick answer.
void CheckNotOnWindowThread(const char* what, const std::string& name)
{
    if (!CThreadOwner::Checking())
        return;
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app || !app->inherits("QGuiApplication") || QThread::currentThread() != app->thread())
        return;
    std::fprintf(stderr, "%s(\"%s\") on the window's thread: it waits for the name service\n", what, name.c_str());
    std::fflush(stderr);
    std::abort();
}

} // namespace

bool ParseDottedIpv4(const std::string& text, in_addr& out)
{
    return ::inet_aton(text.c_str(), &out) != 0;
}

bool LookUpIpv4(const std::string& host, in_addr& out)
{
    if (host.empty())
        return false;
    if (ParseDottedIpv4(host, out))
        return true;
    CheckNotOnWindowThread("LookUpIpv4", host);
    return ResolveWith(CurrentResolver(), host, out);
}

void SetNameResolver(NameResolver resolver)
{
    NameLookupTable& table = Lookups();
    std::lock_guard guard(table.lock);
    table.resolver = std::move(resolver);
}

// Lives on the thread that started the lookup; the answer's event comes to it there.
class CNameLookup::Receiver : public QObject {
public:
    explicit Receiver(CNameLookup* owner) : m_owner(owner) {}
    void Detach() { m_owner = nullptr; }

    bool event(QEvent* e) override
    {
        MarkAcquired(e); // ours is posted by the lookup's thread under Qt's queue lock
        if (e->type() != kNameAnsweredEvent)
            return QObject::event(e);
        if (m_owner)
            m_owner->Deliver();
        return true;
    }

private:
    CNameLookup* m_owner;
};

CNameLookup::~CNameLookup()
{
    Cancel();
}

void CNameLookup::Start(const std::string& name, std::function<void()> wake)
{
    Cancel();
    Join(name, std::move(wake));
}

void CNameLookup::StartOnLoop(const std::string& name, Answered answered)
{
    Cancel();
    m_receiver = new Receiver(this);
    m_answered = std::move(answered);
    // The receiver is deleted only after Cancel has emptied this wake-up under the interest's
    // lock, which the lookup's thread holds while it runs it.
    Join(name, [receiver = m_receiver] {
        auto* e = new QEvent(kNameAnsweredEvent);
        MarkReleased(e);
        QCoreApplication::postEvent(receiver, e);
    });
}

bool CNameLookup::StartOnLoopUnlessDotted(const std::string& host, in_addr& out, Answered answered)
{
    Cancel();
    if (ParseDottedIpv4(host, out))
        return true;
    StartOnLoop(host, std::move(answered));
    return false;
}

void CNameLookup::Join(const std::string& name, std::function<void()> wake)
{
    auto interest = std::make_shared<detail::NameInterest>();
    interest->wake = std::move(wake);
    m_interest = interest;
    NameLookupTable& table = Lookups();
    NameResolver resolver;
    {
        std::lock_guard guard(table.lock);
        auto [it, fresh] = table.running.try_emplace(name);
        it->second.push_back(std::move(interest));
        if (!fresh)
            return; // the lookup under way answers this one too
        resolver = table.resolver;
    }
    RunLookup(name, std::move(resolver));
}

CNameLookup::State CNameLookup::Poll(in_addr& address) const
{
    if (!m_interest)
        return State::Idle;
    std::lock_guard guard(m_interest->lock);
    if (!m_interest->answered)
        return State::Running;
    if (!m_interest->found)
        return State::NotFound;
    address = m_interest->address;
    return State::Found;
}

bool CNameLookup::IsRunning() const
{
    in_addr unused{};
    return Poll(unused) == State::Running;
}

void CNameLookup::Cancel()
{
    if (m_interest) {
        std::lock_guard guard(m_interest->lock);
        m_interest->wake = nullptr;
    }
    m_interest.reset();
    // An answer already posted to the receiver goes with it.
    delete std::exchange(m_receiver, nullptr);
    m_answered = nullptr;
}

void CNameLookup::Deliver()
{
    // We are inside the receiver's own event, and the call below may end this object.
    Receiver* receiver = std::exchange(m_receiver, nullptr);
    receiver->Detach();
    receiver->deleteLater();
    Answered answered = std::exchange(m_answered, nullptr);
    in_addr address{};
    const bool found = Poll(address) == State::Found;
    if (answered)
        answered(found, address);
}

LookupWait WaitForIpv4(const std::string& host, in_addr& out, std::stop_token stop)
{
    if (host.empty())
        return LookupWait::NotFound;
    if (ParseDottedIpv4(host, out))
        return LookupWait::Found;
    CheckNotOnWindowThread("WaitForIpv4", host);
    std::mutex lock;
    std::condition_variable_any answeredCv;
    bool answered = false;
    CNameLookup lookup;
    lookup.Start(host, [&] {
        std::lock_guard guard(lock);
        answered = true;
        answeredCv.notify_all();
    });
    {
        std::unique_lock guard(lock);
        answeredCv.wait(guard, stop, [&] { return answered; });
    }
    in_addr address{};
    const CNameLookup::State state = lookup.Poll(address);
    lookup.Cancel(); // the wake-up above must not outlive this frame
    if (state == CNameLookup::State::Found) {
        out = address;
        return LookupWait::Found;
    }
    return state == CNameLookup::State::NotFound ? LookupWait::NotFound : LookupWait::Stopped;
}

} // namespace qvsys
