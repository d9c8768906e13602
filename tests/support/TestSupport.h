#pragma once
// Helpers for tests: a temporary folder that removes itself, waiting on a condition while
// the Qt event loop runs, with a bounded timeout (never a fixed sleep), and the process's
// resident memory.
#include "tests/support/TestTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace qvtest {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// Runs the calling thread's event loop until pred() holds or the limit, stretched by the time
// factor (TestTime.h), passes. Converts to bool; in an assertion a miss says how long it waited,
// and the assertion's own text says what for.
::testing::AssertionResult WaitFor(const std::function<bool()>& pred,
                                   std::chrono::milliseconds limit = kWaitLimit);
// As WaitFor, with the limit taken as it is: for a window already fitted below a timer of the
// program's own (PatientBelow), which the factor must not stretch again.
::testing::AssertionResult WaitForWithin(const std::function<bool()>& pred, std::chrono::milliseconds window);

// Resident memory of this process in KiB once the allocator has returned what it keeps
// free (0 when unknown: under AddressSanitizer or ThreadSanitizer).
long ResidentKiB();
// What a process that holds a stream back may grow by: a few MiB.
constexpr long kResidentSlackKiB = 16 * 1024;
// Runs the event loop for `pause`, sampling resident memory all along; returns the largest
// growth over beforeKiB and records it as the test's resident_growth_KiB.
long ResidentGrowthOver(std::chrono::milliseconds pause, long beforeKiB);

// The bytes of a file; empty when it cannot be read.
std::string ReadFileBytes(const std::filesystem::path& path);
// Replaces the file's contents with the bytes.
void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes);

// Folder of the running test executable (helper binaries are built beside it).
std::filesystem::path TestBinaryDir();

} // namespace qvtest
