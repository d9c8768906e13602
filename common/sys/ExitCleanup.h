#pragma once
// Steps that undo what a process keeps outside itself (window sockets and names in the runtime
// folder, shared-memory blocks in /dev/shm) when it ends through exit() with the objects that
// own them still alive and their destructors never run: Qt ends a program that way when its
// display goes away (a killed X server). An owner adds its step while it holds the entries
// and removes it when it lets them go itself; exit() runs the steps still added, once, and
// only in the process that added them (not in a forked child that calls exit). The table of
// steps is never destroyed: an owner that is a static object may remove its step from its
// destructor, which exit() runs after the steps.
// A step runs while the owner's other threads may still work: it removes names and gives up
// what only the owner's own calls touch, never memory or a descriptor those threads use.
// The shared-memory step unlinks the block's name when no other opener remains and closes
// the block's lock file (only its owner's Open and Close use it), so the next opener finds
// the block free at once; the mapping stays for the threads that read it.
#include <cstdint>
#include <functional>

namespace qvsys {

using ExitStepId = std::uint64_t; // 0: none

ExitStepId AddExitStep(std::function<void()> step);
// Forgets the step without running it; 0 and unknown ids are ignored.
void RemoveExitStep(ExitStepId id);
// Runs every added step once and forgets them (what exit() does).
void RunExitSteps();

} // namespace qvsys
