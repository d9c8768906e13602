#pragma once
// Held by the process that installs into a program folder, on the folder's cache folder, for
// every process on the machine whatever its runtime folder: no two updaters write one
// module's files at once, and none replays an install that is still under way. It is only
// ever tried, never waited for: a hung or slow updater must not stop another one's window.
#include <filesystem>

namespace qvpatcher {

class CInstallLock {
public:
    explicit CInstallLock(const std::filesystem::path& cacheDir);
    ~CInstallLock();
    CInstallLock(const CInstallLock&) = delete;
    CInstallLock& operator=(const CInstallLock&) = delete;

    bool Held() const { return m_fd >= 0; }
    // Another process holds it.
    bool Busy() const;
    // errno of the failure when not held.
    int Error() const { return m_error; }

private:
    int m_fd = -1;
    int m_error = 0;
};

} // namespace qvpatcher
