#include "common/sys/ExitCleanup.h"

#include <cxxabi.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <new>
#include <utility>

// The handle of the loaded object this code is linked into (the program or a library), for
// handlers tied to it (__cxa_atexit).
extern "C" void* __dso_handle __attribute__((visibility("hidden")));

namespace qvsys {

namespace {

struct TExitSteps {
    std::mutex lock;
    std::map<ExitStepId, std::function<void()>> steps;
    ExitStepId next = 1;
    pid_t owner = 0; // the process whose exit runs them
};

// Built in place and never destroyed: an owner that is itself a static object, made before
// the first step was added, is destroyed after exit() has run the steps, and still removes
// its step then. In the library's own storage, not on the heap: a library that is unloaded
// runs its steps (the exit handler is its own) and leaves nothing behind, the run having
// emptied the table.
TExitSteps& Steps()
{
    alignas(TExitSteps) static unsigned char space[sizeof(TExitSteps)];
    static TExitSteps* const steps = new (space) TExitSteps;
    return *steps;
}

void RunAtExit(void*)
{
    RunExitSteps();
}

} // namespace

ExitStepId AddExitStep(std::function<void()> step)
{
    TExitSteps& s = Steps();
    // Tied to the object this code is linked into: when it is a library that is unloaded
    // before exit(), its handler runs then and is forgotten. std::atexit ties it so under
    // glibc alone, but a sanitizer's runtime that takes over atexit keeps the handler for
    // exit(), which would then call into the unloaded library.
    static const bool installed = abi::__cxa_atexit(RunAtExit, nullptr, &__dso_handle) == 0;
    (void)installed;
    std::lock_guard<std::mutex> hold(s.lock);
    const pid_t self = ::getpid();
    if (s.owner != self) {
        // A forked child holds copies of its parent's steps: they are not its own.
        s.steps.clear();
        s.owner = self;
    }
    const ExitStepId id = s.next++;
    s.steps.emplace(id, std::move(step));
    return id;
}

void RemoveExitStep(ExitStepId id)
{
    if (id == 0)
        return;
    TExitSteps& s = Steps();
    std::lock_guard<std::mutex> hold(s.lock);
    s.steps.erase(id);
}

void RunExitSteps()
{
    TExitSteps& s = Steps();
    std::map<ExitStepId, std::function<void()>> steps;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        if (s.owner != ::getpid())
            return;
        steps.swap(s.steps);
    }
    for (auto& [id, step] : steps)
        step();
}

} // namespace qvsys
