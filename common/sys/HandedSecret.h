#pragma once
// A secret one of our programs hands to another it starts travels in the child's environment:
// /proc/<pid>/environ is readable only by the same user, where the command line (ps,
// /proc/<pid>/cmdline) is readable by every user. The child takes it once, before it starts a
// thread: the value is wiped in its environment block and the variable removed, so neither a
// later look at the block nor a program it starts in turn finds it.
#include <optional>
#include <string>

namespace qvsys {

// The platform password the console hands to the port-mapping program beside its launch line.
inline constexpr const char* kPortHubPasswordVar = "QV_PORTHUB_PASSWORD";

// "NAME=value", for StartProcess's extraEnv.
std::string HandedSecretEntry(const char* name, const std::string& value);

// The variable's value, wiped and removed from this process's environment; nullopt when it is
// not set. Not thread-safe (the environment is not): call it before the program starts threads.
std::optional<std::string> TakeHandedSecret(const char* name);

} // namespace qvsys
