#pragma once
// IVLStreamOwner: what a local client needs of the listener that accepted it: the shared
// receive buffer it reads into, the hold of its reading, the cork of its writes, and the
// watchdog and queue marks it reports to. The listener implements it; the client never
// sees the listener's class.
#include <cstdint>

namespace qvporthub {

class IVLStreamOwner {
public:
    // The buffer reads go into, up to BatchSize; the kind's receive size; reads per notice.
    virtual std::uint8_t* Buffer() = 0;
    virtual int BufferSize() const = 0;
    virtual int BatchSize() const = 0;
    virtual int ReadsPerNotice() const = 0;
    // The channel's link is held: read notices wait.
    virtual bool IsReadingHeld() const = 0;
    // Writes are queued until the listener uncorks.
    virtual bool IsCorked() const = 0;
    // A queue waits: the watchdog looks at it.
    virtual void ArmWatchdog() = 0;
    // A queue changed: the listener weighs it against its marks.
    virtual void CheckQueueFlow() = 0;

protected:
    ~IVLStreamOwner() = default;
};

} // namespace qvporthub
