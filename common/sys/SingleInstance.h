#pragma once
// Single-instance objects: the stand-in for the named semaphores and mutexes a program holds
// while it runs ("HALVEX_QVCONSOLE_ORVTEK", "Global\QV_FIELDGATE_V1"...). The object is an
// advisory lock on a file named after it in the runtime folder. The lock belongs to the open
// file, so the kernel frees it when the holder exits or dies, whatever the way.
#include <string>

namespace qvsys {

class CSingleInstance {
public:
    explicit CSingleInstance(std::string name);
    ~CSingleInstance();
    CSingleInstance(const CSingleInstance&) = delete;
    CSingleInstance& operator=(const CSingleInstance&) = delete;

    // True when this object holds the lock now (also when it already did); false when another
    // holder has it or the runtime folder cannot be used.
    bool TryAcquire();
    void Release();
    bool IsHeld() const { return m_fd >= 0; }
    const std::string& Name() const { return m_name; }

    // Whether anyone (another process, or another object here) holds the named lock. Creates
    // nothing and takes nothing, so it never makes a starting holder fail.
    static bool IsLocked(const std::string& name);

private:
    std::string m_name;
    int m_fd = -1;
};

} // namespace qvsys
