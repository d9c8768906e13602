#pragma once
// Named shared memory with its own lock: the stand-in for a named file mapping guarded by a
// named mutex. The block lives in /dev/shm (mode 0600, this user only) and, as a Windows
// file mapping does, goes away once the last process that opened it has closed it or died:
// an opener that finds no one else using it starts from a fresh zeroed block.
//
// Layout of the mapping: a private header (magic, size, a process-shared robust mutex) in
// the first kHeaderSize bytes, then the caller's data. A holder that dies with the lock held
// does not block the others: the next Lock() takes it over and reports OwnerDied.
#include "common/sys/ExitCleanup.h"

#include <chrono>
#include <cstddef>
#include <string>

namespace qvsys {

class CSharedMemory {
public:
    enum class LockStatus {
        Ok,        // locked
        OwnerDied, // locked, but the last holder died while holding it: check the data
        Timeout,
        Error,
    };
    static constexpr std::chrono::milliseconds kInfinite{-1};
    static constexpr std::size_t kHeaderSize = 128;

    CSharedMemory() = default;
    ~CSharedMemory();
    CSharedMemory(const CSharedMemory&) = delete;
    CSharedMemory& operator=(const CSharedMemory&) = delete;

    // Opens the block of this name, or creates it zeroed with dataSize bytes of data.
    // False when it cannot be made, or exists with a smaller size or another owner.
    bool Open(const std::string& name, std::size_t dataSize);
    void Close();
    bool IsOpen() const { return m_base != nullptr; }
    // True when the last Open found the block in use by another opener.
    bool Existed() const { return m_existed; }

    // The caller's data and its size: the block's own size, at least what Open asked for.
    void* Data() const;
    std::size_t Size() const { return m_dataSize; }

    LockStatus Lock(std::chrono::milliseconds timeout = kInfinite);
    void Unlock();
    static bool IsLocked(LockStatus s) { return s == LockStatus::Ok || s == LockStatus::OwnerDied; }

private:
    bool MapFresh(std::size_t dataSize);
    bool MapExisting(std::size_t dataSize);
    // Gives up our share of the block: its name goes when no other opener remains. unmap false
    // (at exit) keeps the mapping for threads that may still read it.
    void LetGo(bool unmap);

    std::string m_shmName;
    void* m_base = nullptr;
    std::size_t m_mapSize = 0;
    std::size_t m_dataSize = 0;
    bool m_existed = false;
    // Lock file in the runtime folder: byte 0 is held exclusively while opening or closing,
    // byte 1 shared while the block is open, which tells later openers it is in use.
    int m_lockFd = -1;
    ExitStepId m_exitStep = 0; // lets go of the block if the process exits with it open
};

} // namespace qvsys
