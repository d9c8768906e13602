#include "common/sys/ExitCleanup.h"

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <new>
#include <utility>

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

void RunAtExit()
{
    RunExitSteps();
}

} // namespace

ExitStepId AddExitStep(std::function<void()> step)
{
    TExitSteps& s = Steps();
    static const bool installed = std::atexit(RunAtExit) == 0;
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
