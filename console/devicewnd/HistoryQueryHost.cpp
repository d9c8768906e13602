/*
 * Keeps two replaceable callbacks, one yielding the query thread and one showing the wait
 * indicator, so that callers need not know who owns either.
 */
#include "console/devicewnd/HistoryQueryHost.h"

#include <utility>

namespace qvconsole {

namespace {

// Built on first use, so a setter may run even during another file's static initialisation.
std::function<::CZTLibThread*()>& ThreadGetter()
{
    static std::function<::CZTLibThread*()> getter;
    return getter;
}

std::function<void(bool)>& WaitShower()
{
    static std::function<void(bool)> shower;
    return shower;
}

} // namespace

::CZTLibThread* HistoryQueryThread()
{
    return ThreadGetter() ? ThreadGetter()() : nullptr;
}

void SetHistoryQueryThreadGetter(std::function<::CZTLibThread*()> getter)
{
    ThreadGetter() = std::move(getter);
}

void ShowHistoryWait(bool show)
{
    if (WaitShower())
        WaitShower()(show);
}

void SetHistoryWaitShower(std::function<void(bool)> shower)
{
    WaitShower() = std::move(shower);
}

} // namespace qvconsole
