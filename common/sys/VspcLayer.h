#pragma once
// CVspcLayer: the virtual serial port layer on pseudo-terminals behind the FtVspc* functions
// (see VirtualSerial.h); private to this library.
//
// Locks: m_lock guards the port tables; a port's own lock guards its two queues; the
// callback lock is held by the layer thread around every callback, so a detach that takes
// it knows no callback of that port runs any more. Order: callback lock, then m_lock, then
// a port's lock; the API never holds m_lock while it waits for the callback lock.
#include "common/sys/VirtualSerial.h"

#include "common/sys/RuntimeDir.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/uio.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace qvsys::vspc {

namespace fs = std::filesystem;

// What the program wrote may wait up to this much before the layer stops reading; what the
// channel writes may wait up to this much before a write fails.
inline constexpr std::size_t kInHighWater = 1 << 20;
inline constexpr std::size_t kOutLimit = 4 << 20;
// A pty hands over at most one line-discipline buffer (4 KiB) per read; packet mode puts
// one status byte first. Each read is one event 4, so a chunk never outgrows that buffer:
// the channel sends every chunk as one frame, and frames above 8 KiB go out in paced
// pieces.
inline constexpr std::size_t kReadBuffer = 4096 + 1;
inline constexpr int kReadsPerWake = 16;

extern thread_local std::uint32_t t_serialLastError;
extern thread_local std::string t_lastDetail;

inline int Fail(std::uint32_t code, std::string detail = {})
{
    t_serialLastError = code;
    t_lastDetail = std::move(detail);
    return 0;
}

inline int Succeed(int result = 1)
{
    t_serialLastError = VSPC_ERROR_NONE;
    t_lastDetail.clear();
    return result;
}

std::string SystemDetail(const char* what, const fs::path& path, int error);
unsigned BaudOf(speed_t speed);
// Writes what the pty takes now: the count, or -1 on an error other than a full pty.
ssize_t WriteNow(int fd, const std::uint8_t* data, std::size_t length);
// Moves the read position of a byte queue on (the bytes before it go once they are the
// larger part).
void Consume(std::vector<std::uint8_t>& queue, std::size_t& pos, std::size_t n);
// The process that has the slave open, for the open event's record (best effort).
void FindOpener(const std::string& slave, TVspcAppInfo& info);

// Bytes for the program that the pty could not take yet, kept in the pieces they came in:
// a piece is never moved again, and the waiting pieces go out together in one writev.
class COutQueue {
public:
    std::size_t Size() const { return m_bytes; }
    void Push(const std::uint8_t* data, std::size_t n)
    {
        m_pieces.emplace_back(data, data + n);
        m_bytes += n;
    }
    // Writes what the pty takes now; false when the pty failed, and everything is dropped.
    bool Flush(int fd)
    {
        while (m_bytes > 0) {
            iovec iov[64];
            int count = 0;
            std::size_t skip = m_head;
            for (auto it = m_pieces.begin(); it != m_pieces.end() && count < 64; ++it, ++count) {
                iov[count].iov_base = it->data() + skip;
                iov[count].iov_len = it->size() - skip;
                skip = 0;
            }
            const ssize_t n = ::writev(fd, iov, count);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno != EAGAIN) {
                m_pieces.clear();
                m_head = m_bytes = 0;
                return false;
            }
            if (n <= 0)
                return true;  // full: the next POLLOUT goes on
            Drop(static_cast<std::size_t>(n));
        }
        return true;
    }

    void Clear()
    {
        m_pieces.clear();
        m_head = m_bytes = 0;
    }

private:
    void Drop(std::size_t n)
    {
        m_bytes -= n;
        n += m_head;
        while (!m_pieces.empty() && n >= m_pieces.front().size()) {
            n -= m_pieces.front().size();
            m_pieces.pop_front();
        }
        m_head = n;
    }

    std::deque<std::vector<std::uint8_t>> m_pieces;
    std::size_t m_head = 0;  // bytes of the first piece already written
    std::size_t m_bytes = 0;
};

struct TPort {
    ~TPort()
    {
        if (master >= 0)
            ::close(master);
    }

    std::string name;
    fs::path link;
    std::string slave;
    int master = -1;
    int watch = -1;
    int handle = 0;
    FtVspcEventProc proc = nullptr;
    void* context = nullptr;
    bool hungUp = true;          // no program holds the slave (layer thread)
    unsigned baud = 0;           // last seen line settings (layer thread)
    bool twoStopBits = false;

    std::mutex qlock;
    std::vector<std::uint8_t> in;
    std::size_t inPos = 0;
    COutQueue out;
    bool throttled = false;      // reading paused at the high-water mark
    bool held = false;           // reading paused by the owner (FtVspcHoldInput)
};

using PortPtr = std::shared_ptr<TPort>;


class CVspcLayer {
public:
    static CVspcLayer& Instance()
    {
        static CVspcLayer layer;
        return layer;
    }

    int Init(FtVspcEventProc proc, void* context);
    void Close();
    bool Ready()
    {
        std::lock_guard lock(m_lock);
        return m_ready;
    }
    int Create(const char* name);
    int Attach(const char* name, FtVspcEventProc proc, void* context);
    int Detach(int handle);
    int Remove(const char* name);
    int InQueue(int handle, std::uint32_t* count);
    int Read(int handle, void* buffer, std::uint32_t count, std::uint32_t* read);
    int Write(int handle, const void* data, std::uint32_t length);
    int OutQueue(int handle, std::uint32_t* count)
    {
        const PortPtr port = Find(handle);
        if (!port || !count)
            return Fail(VSPC_ERROR_BAD_HANDLE);
        std::lock_guard lock(port->qlock);
        *count = static_cast<std::uint32_t>(port->out.Size());
        return Succeed();
    }
    int PurgeOut(int handle)
    {
        const PortPtr port = Find(handle);
        if (!port)
            return Fail(VSPC_ERROR_BAD_HANDLE);
        std::lock_guard lock(port->qlock);
        port->out.Clear();
        return Succeed();
    }
    int HoldInput(int handle, bool hold)
    {
        const PortPtr port = Find(handle);
        if (!port)
            return Fail(VSPC_ERROR_BAD_HANDLE);
        {
            std::lock_guard lock(port->qlock);
            port->held = hold;
        }
        Wake();
        return Succeed();
    }
    int CheckHandle(int handle)
    {
        return Find(handle) ? Succeed() : Fail(VSPC_ERROR_BAD_HANDLE);
    }

    void SetFolder(const fs::path& folder)
    {
        std::lock_guard lock(m_lock);
        m_folder = folder;
    }
    fs::path Folder()
    {
        std::lock_guard lock(m_lock);
        return FolderLocked();
    }
    void SetDevice(const fs::path& device)
    {
        std::lock_guard lock(m_lock);
        m_device = device;
    }

private:
    ~CVspcLayer() { Close(); }

    fs::path FolderLocked() const
    {
        if (!m_folder.empty())
            return m_folder;
        if (const char* dir = std::getenv("QV_VSPC_DIR"); dir && *dir)
            return dir;
        return RuntimeDir() / "ports";
    }
    PortPtr Find(int handle)
    {
        std::lock_guard lock(m_lock);
        const auto it = m_handles.find(handle);
        return it == m_handles.end() ? nullptr : it->second;
    }
    void Wake()
    {
        if (m_wake >= 0) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = ::write(m_wake, &one, sizeof(one));
        }
    }
    void RemoveLocked(const PortPtr& port);
    int RemoveNow(const char* name);

    // Layer thread.
    void Loop();
    void ReadWatches();
    void ReadMaster(const PortPtr& port, std::vector<std::uint8_t>& buffer);
    void CheckLineSettings(const PortPtr& port);
    void FlushOut(const PortPtr& port);
    void MarkHungUp(const PortPtr& port);
    void Dispatch(const PortPtr& port, std::uint32_t event, std::uintptr_t param);

    std::mutex m_lock;
    bool m_ready = false;
    fs::path m_folder;
    fs::path m_device = "/dev/ptmx";
    FtVspcEventProc m_defaultProc = nullptr;
    void* m_defaultContext = nullptr;
    std::map<std::string, PortPtr> m_ports;
    std::map<int, PortPtr> m_handles;
    int m_nextHandle = 1;

    std::mutex m_callbackLock;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    int m_wake = -1;
    int m_inotify = -1;
};

} // namespace qvsys::vspc
