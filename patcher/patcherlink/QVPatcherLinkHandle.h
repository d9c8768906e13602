#pragma once
// The per-process handle behind the exports: one side's view of the shared block. Every
// access to the block holds the block's lock; messages are posted after it is released.
#include "common/sys/SharedMemory.h"
#include "patcher/patcherlink/LinkRing.h"
#include "patcher/patcherlink/QVPatcherLink.h"

#include <cstdint>

struct TQVPatcherLinkHandle {
public:
    TQVPatcherLinkHandle() = default;
    TQVPatcherLinkHandle(const TQVPatcherLinkHandle&) = delete;
    TQVPatcherLinkHandle& operator=(const TQVPatcherLinkHandle&) = delete;

    // A handle that went through Open and not yet through Close; guards stray pointers.
    static bool IsLive(const TQVPatcherLinkHandle* h) { return h && h->m_magic == kMagic; }

    // Maps the block and publishes the window in this side's slot; false when it cannot.
    bool Open(int side, std::uint32_t ownWindow);
    void Close();
    bool IsMapped() const { return m_shm.IsOpen(); }

    int PeerWindow(std::uint32_t* peer);
    int WriteLog(const qvpatcher::LinkEntry& entry);
    int ReadLog(void* buffer, std::size_t size, TQVPatcherLinkLog** records, int* count);
    int SetData(unsigned index, int value);
    int GetData(unsigned index, int* value);

private:
    static constexpr std::uint32_t kMagic = 0x4b4c5651; // "QVLK"

    // Takes the block's lock; after a holder died, first puts both rings right.
    bool Lock();
    void Unlock() { m_shm.Unlock(); }
    unsigned char* Block() const { return static_cast<unsigned char*>(m_shm.Data()); }
    qvpatcher::CLinkRing Ring(int side) const;

    std::uint32_t m_magic = 0;
    int m_side = -1;
    qvsys::CSharedMemory m_shm;
};
