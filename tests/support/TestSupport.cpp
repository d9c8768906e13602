#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <malloc.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace qvtest {

TempDir::TempDir()
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "qvtest-XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = tmpl;
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::string ReadFileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

namespace {

// Runs the event loop until pred() holds or `window` has passed; `how` names the window in
// a miss's message.
::testing::AssertionResult WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds window,
                                     const std::string& how)
{
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + window;
    const auto waited = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    };
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return ::testing::AssertionFailure() << "still not so after " << waited() << " ms (" << how << ")";
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return ::testing::AssertionSuccess() << "held after " << waited() << " ms";
}

} // namespace

::testing::AssertionResult WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds limit)
{
    std::ostringstream how;
    how << "limit " << limit.count() << " ms x QV_TEST_TIME_FACTOR " << TimeFactor();
    return WaitUntil(pred, Patient(limit), how.str());
}

::testing::AssertionResult WaitForWithin(const std::function<bool()>& pred, std::chrono::milliseconds window)
{
    return WaitUntil(pred, window, "window " + std::to_string(window.count()) + " ms, not stretched");
}

std::filesystem::path TestBinaryDir()
{
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path() : exe.parent_path();
}

long ResidentKiB()
{
    // AddressSanitizer keeps freed blocks in quarantine, and ThreadSanitizer's shadow memory
    // grows with every block the threads touch: resident memory then tells nothing of what
    // the queues hold. Unknown there; the plain build measures it. (The test files are not
    // instrumented, so ask for the runtime, not the compiler's macros.)
    if (::dlsym(RTLD_DEFAULT, "__asan_init") || ::dlsym(RTLD_DEFAULT, "__tsan_init"))
        return 0;
    // Freed memory the allocator keeps for reuse is not held by the program: hand it back
    // first, so that a reading shows what the queues really hold.
    ::malloc_trim(0);
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return 0;
    char line[256];
    long kib = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmRSS:", 6) == 0)
            kib = std::atol(line + 6);
    std::fclose(f);
    return kib;
}

long ResidentGrowthOver(std::chrono::milliseconds pause, long beforeKiB)
{
    const auto end = std::chrono::steady_clock::now() + pause;
    long grown = 0;
    // The wait's own limit lies beyond the pause: it ends at the pause's end.
    WaitFor([&] {
        grown = std::max(grown, ResidentKiB() - beforeKiB);
        return std::chrono::steady_clock::now() >= end;
    }, pause + std::chrono::seconds(10));
    ::testing::Test::RecordProperty("resident_growth_KiB", static_cast<int>(grown));
    return grown;
}

} // namespace qvtest
