/*
 * Puts one resolver in two places: the shared lookup and a process-wide slot that
 * HeldNamesResolver reads. Each call counts itself, sleeps while the held flag is set, then
 * answers from the table. Release clears the flag and wakes the sleepers. The resolver owns a
 * share of the State, so a lookup still running after the destructor has valid memory.
 */
#include "tests/support/HeldNames.h"

#include "common/sys/NameLookup.h"
#include "tests/support/TestSupport.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace qvtest {

namespace {

// The living object's resolver, for the system's lookup as a library calls it. Never destroyed:
// a library's lookup thread may ask after the static destructors have run.
struct TLivingResolver {
    std::mutex lock;
    qvsys::NameResolver resolver;
};

TLivingResolver& Living()
{
    static auto* const living = new TLivingResolver;
    return *living;
}

void SetLiving(qvsys::NameResolver resolver)
{
    TLivingResolver& living = Living();
    std::lock_guard guard(living.lock);
    living.resolver = std::move(resolver);
}

} // namespace

qvsys::NameResolver HeldNamesResolver()
{
    TLivingResolver& living = Living();
    std::lock_guard guard(living.lock);
    // Hands out a copy, so the caller runs it without this lock; a held lookup would otherwise
    // block SetLiving until it woke.
    return living.resolver;
}

struct CHeldNames::State {
    mutable std::mutex lock;
    std::condition_variable released;
    std::map<std::string, std::string> answers;
    std::map<std::string, int> asked;
    bool held = false;
    int waiting = 0;
};

CHeldNames::CHeldNames(std::map<std::string, std::string> answers, bool held)
    : m_state(std::make_shared<State>())
{
    m_state->answers = std::move(answers);
    m_state->held = held;
    qvsys::NameResolver resolver = [state = m_state](const std::string& name, in_addr& out) {
        std::unique_lock guard(state->lock);
        ++state->asked[name];
        ++state->waiting;
        // Sleeping gives up the State lock, so Release and the counters stay reachable. After a
        // timeout the table is still consulted, so a listed name resolves late rather than
        // failing.
        state->released.wait_for(guard, std::chrono::minutes(1), [&] { return !state->held; });
        --state->waiting;
        const auto it = state->answers.find(name);
        return it != state->answers.end() && qvsys::ParseDottedIpv4(it->second, out);
    };
    qvsys::SetNameResolver(resolver);
    SetLiving(std::move(resolver));
}

CHeldNames::~CHeldNames()
{
    // Both routes are cut before the sleepers wake, so lookups arriving later no longer get this
    // resolver.
    qvsys::SetNameResolver({});
    SetLiving({});
    Release();
}

void CHeldNames::Release()
{
    std::lock_guard guard(m_state->lock);
    m_state->held = false;
    m_state->released.notify_all();
}

::testing::AssertionResult CHeldNames::ReleaseAndSettle(const std::string& name)
{
    // The shares of one lookup are answered in the order they joined, each on its thread's loop.
    qvsys::CNameLookup behind;
    bool answered = false;
    // Has to start before Release, or the waiting lookup could finish first and this share would
    // not queue behind it.
    behind.StartOnLoop(name, [&](bool, const in_addr&) { answered = true; });
    Release();
    return WaitFor([&] { return answered; });
}

void CHeldNames::Hold()
{
    std::lock_guard guard(m_state->lock);
    m_state->held = true;
}

int CHeldNames::Waiting() const
{
    std::lock_guard guard(m_state->lock);
    return m_state->waiting;
}

int CHeldNames::Lookups(const std::string& name) const
{
    std::lock_guard guard(m_state->lock);
    const auto it = m_state->asked.find(name);
    return it == m_state->asked.end() ? 0 : it->second;
}

} // namespace qvtest
