#pragma once
// Helpers for tests: a temporary folder that removes itself, and waiting on a
// condition while the Qt event loop runs, with a bounded timeout (never a fixed sleep).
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

// Runs the calling thread's event loop until pred() holds or the timeout passes.
bool WaitFor(const std::function<bool()>& pred,
             std::chrono::milliseconds timeout = std::chrono::seconds(10));

// The bytes of a file; empty when it cannot be read.
std::string ReadFileBytes(const std::filesystem::path& path);
// Replaces the file's contents with the bytes.
void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes);

// Folder of the running test executable (helper binaries are built beside it).
std::filesystem::path TestBinaryDir();

} // namespace qvtest
