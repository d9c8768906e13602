/*
 * Gives one program its view of a shared memory block through which two sides exchange log
 * entries, window ids and integers. Open maps the block and fixes the side; from then on a handle
 * appends to its own side's ring and reads the other's. WriteLog follows a stored entry with a
 * message to the peer's window, whose program can then fetch it with ReadLog. Reads and writes on
 * an unmapped handle return a negative code.
 */
#include "patcher/patcherlink/QVPatcherLinkHandle.h"

#include "common/sys/WindowRegistry.h"
#include "patcher/patcherlink/LogRecordPacker.h"
#include "patcher/patcherlink/PatcherLinkSpace.h"

using namespace qvpatcher;

namespace {

std::uint32_t LoadWindow(const unsigned char* block, int side)
{
    return static_cast<std::uint32_t>(LoadI32(block + SideBlock(side) + kWindowField));
}

} // namespace

bool TQVPatcherLinkHandle::Open(int side, std::uint32_t ownWindow)
{
    // A fresh block comes zeroed; an existing one keeps its contents, unread entries too.
    if (!m_shm.Open(kSpaceName, kSpaceSize))
        return false;
    if (!Lock()) {
        m_shm.Close();
        return false;
    }
    m_side = side == 0 ? 0 : 1;
    StoreI32(Block() + SideBlock(m_side) + kWindowField, static_cast<std::int32_t>(ownWindow));
    Unlock();
    // Set last, so IsLive accepts the handle only once its window is published.
    m_magic = kMagic;
    return true;
}

void TQVPatcherLinkHandle::Close()
{
    m_magic = 0;
    if (!m_shm.IsOpen())
        return;
    // Without the lock the window slot keeps its value, but the block is still unmapped below.
    if (Lock()) {
        StoreI32(Block() + SideBlock(m_side) + kWindowField, 0);
        Unlock();
    }
    m_shm.Close();
}

bool TQVPatcherLinkHandle::Lock()
{
    const auto status = m_shm.Lock();
    // The dead holder may have been changing either ring, a writer its own or a reader the peer's,
    // so both are repaired before this caller touches them.
    if (status == qvsys::CSharedMemory::LockStatus::OwnerDied) {
        Ring(0).Repair();
        Ring(1).Repair();
    }
    return qvsys::CSharedMemory::IsLocked(status);
}

CLinkRing TQVPatcherLinkHandle::Ring(int side) const
{
    return CLinkRing(Block() + SideBlock(side) + kRingCountersField, Block() + RingOffset(side), kRingSize);
}

int TQVPatcherLinkHandle::PeerWindow(std::uint32_t* peer)
{
    if (!IsMapped() || !Lock())
        return -1;
    std::uint32_t id = LoadWindow(Block(), 1 - m_side);
    Unlock();
    // A window whose program is gone (killed without closing its handle) counts as none.
    if (id != 0 && !qvsys::CWindowRegistry::IsWindow(id))
        id = 0;
    *peer = id;
    return 0;
}

int TQVPatcherLinkHandle::WriteLog(const LinkEntry& entry)
{
    if (!IsMapped())
        return -1;
    if (CLinkRing::EncodedSize(entry) > kRingSize)
        return -3;
    if (!Lock())
        return -1;
    const bool written = Ring(m_side).Append(entry);
    const std::uint32_t peer = LoadWindow(Block(), 1 - m_side);
    Unlock();
    if (!written)
        return -3;
    // The entry is already stored, so the outcome of the post does not change the result; the peer
    // can still find the entry on its next read.
    if (peer != 0)
        qvsys::CWindowRegistry::PostToWindow(peer, WM_PATCHER_MAILBOX, PATCHER_MAIL_NEW, 0);
    return 0;
}

int TQVPatcherLinkHandle::ReadLog(void* buffer, std::size_t size, TQVPatcherLinkLog** records, int* count)
{
    if (!IsMapped())
        return -2;
    CLogRecordPacker packer(buffer, size);
    if (!Lock())
        return -2;
    // Take stops at the first entry the packer refuses and keeps it for the next call, which gives
    // 1. A result of 1 with a count of 0 means the buffer cannot hold even the next entry. Damage
    // gives -3, with the entries before it still delivered.
    const auto status = Ring(1 - m_side).Take([&packer](const LinkEntry& e) { return packer.Add(e); });
    Unlock();
    *records = packer.Records();
    *count = packer.Count();
    switch (status) {
    case CLinkRing::ReadStatus::Done:
        return 0;
    case CLinkRing::ReadStatus::Stopped:
        return 1;
    case CLinkRing::ReadStatus::Damaged:
        break;
    }
    return -3;
}

int TQVPatcherLinkHandle::SetData(unsigned index, int value)
{
    if (index >= kDataSlotCount)
        return -2;
    if (!IsMapped() || !Lock())
        return -1;
    StoreI32(Block() + kDataSlotsOffset + 4 * index, value);
    Unlock();
    return 0;
}

int TQVPatcherLinkHandle::GetData(unsigned index, int* value)
{
    if (index >= kDataSlotCount)
        return -2;
    if (!IsMapped() || !Lock())
        return -1;
    *value = LoadI32(Block() + kDataSlotsOffset + 4 * index);
    Unlock();
    return 0;
}
