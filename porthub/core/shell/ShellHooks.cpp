/*
 * Holds the one process-wide set of shell hooks, replaced as a whole and read by reference.
 */
#include "porthub/core/shell/ShellHooks.h"

namespace qvporthub {

namespace {

TShellHooks& Hooks()
{
    static TShellHooks hooks;
    return hooks;
}

} // namespace

void SetShellHooks(TShellHooks hooks)
{
    Hooks() = std::move(hooks);
}

const TShellHooks& ShellHooks()
{
    return Hooks();
}

} // namespace qvporthub
