#include "common/sys/SharedMemory.h"

#include "common/sys/RuntimeDir.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <ctime>
#include <new>
#include <thread>

namespace qvsys {

namespace {

constexpr std::uint32_t kMagic = 0x4d485351; // "QSHM"
constexpr std::uint32_t kVersion = 1;
constexpr auto kGateWait = std::chrono::seconds(5);

struct Header {
    std::uint32_t magic;
    std::uint32_t version;
    std::uint64_t dataSize;
    pthread_mutex_t mutex;
};
static_assert(sizeof(Header) <= CSharedMemory::kHeaderSize);

Header* HeaderOf(void* base)
{
    return static_cast<Header*>(base);
}

// Byte-range locks of the open file description: freed when the holder dies.
bool SetByteLock(int fd, off_t byte, short type)
{
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = byte;
    fl.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

bool TakeGate(int fd)
{
    const auto deadline = std::chrono::steady_clock::now() + kGateWait;
    while (!SetByteLock(fd, 0, F_WRLCK)) {
        if (errno != EAGAIN && errno != EACCES && errno != EINTR)
            return false;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace

CSharedMemory::~CSharedMemory()
{
    Close();
}

bool CSharedMemory::Open(const std::string& name, std::size_t dataSize)
{
    Close();
    const auto dir = RuntimeDir();
    if (dir.empty())
        return false;
    const std::string file = RuntimeFileName("shm.", name);
    const int fd = ::open((dir / file).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    if (!TakeGate(fd)) {
        ::close(fd);
        return false;
    }
    m_lockFd = fd;
    // Names in /dev/shm are shared by all users and runtime folders: ours carry the uid and
    // the identity of the folder whose lock file guards them.
    struct stat dirSt {};
    ::stat(dir.c_str(), &dirSt);
    char tag[64];
    std::snprintf(tag, sizeof tag, "/qv-%u-%llx-%llx-", static_cast<unsigned>(::getuid()),
                  static_cast<unsigned long long>(dirSt.st_dev), static_cast<unsigned long long>(dirSt.st_ino));
    m_shmName = tag + file;
    // Nobody else holding byte 1 means nobody else has the block open: whatever is left in
    // /dev/shm came from openers that are gone, so it starts afresh.
    bool ok;
    if (SetByteLock(fd, 1, F_WRLCK)) {
        m_existed = false;
        ok = MapFresh(dataSize);
    } else {
        m_existed = true;
        ok = MapExisting(dataSize);
    }
    // Keeps our share of byte 1 (a downgrade of the write lock is atomic) and opens the gate.
    ok = ok && SetByteLock(fd, 1, F_RDLCK);
    SetByteLock(fd, 0, F_UNLCK);
    if (!ok) {
        if (m_base)
            ::munmap(m_base, m_mapSize);
        m_base = nullptr;
        m_lockFd = -1;
        ::close(fd); // frees both bytes
        m_existed = false;
        m_dataSize = 0;
        return false;
    }
    m_exitStep = AddExitStep([this] { LetGo(false); });
    return true;
}

bool CSharedMemory::MapFresh(std::size_t dataSize)
{
    ::shm_unlink(m_shmName.c_str());
    const int fd = ::shm_open(m_shmName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    m_mapSize = kHeaderSize + dataSize;
    void* base = MAP_FAILED;
    if (::ftruncate(fd, static_cast<off_t>(m_mapSize)) == 0)
        base = ::mmap(nullptr, m_mapSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (base == MAP_FAILED) {
        ::shm_unlink(m_shmName.c_str());
        return false;
    }
    // Fresh pages read as zero; the header is only seen by others after the gate opens.
    auto* h = new (base) Header{};
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    const bool inited = pthread_mutex_init(&h->mutex, &attr) == 0;
    pthread_mutexattr_destroy(&attr);
    if (!inited) {
        ::munmap(base, m_mapSize);
        ::shm_unlink(m_shmName.c_str());
        return false;
    }
    h->dataSize = dataSize;
    h->version = kVersion;
    h->magic = kMagic;
    m_base = base;
    m_dataSize = dataSize;
    return true;
}

bool CSharedMemory::MapExisting(std::size_t dataSize)
{
    const int fd = ::shm_open(m_shmName.c_str(), O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    struct stat st {};
    // Only a block of our own, large enough for its header and the data asked for.
    if (::fstat(fd, &st) != 0 || st.st_uid != ::getuid() ||
        static_cast<std::size_t>(st.st_size) < kHeaderSize + dataSize) {
        ::close(fd);
        return false;
    }
    m_mapSize = static_cast<std::size_t>(st.st_size);
    void* base = ::mmap(nullptr, m_mapSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (base == MAP_FAILED)
        return false;
    const Header* h = HeaderOf(base);
    if (h->magic != kMagic || h->version != kVersion || h->dataSize < dataSize ||
        h->dataSize > m_mapSize - kHeaderSize) {
        ::munmap(base, m_mapSize);
        return false;
    }
    m_base = base;
    m_dataSize = static_cast<std::size_t>(h->dataSize);
    return true;
}

void CSharedMemory::Close()
{
    RemoveExitStep(m_exitStep);
    m_exitStep = 0;
    LetGo(true);
}

void CSharedMemory::LetGo(bool unmap)
{
    if (m_lockFd < 0)
        return;
    // Under the gate, so no opener joins between our test and the removal.
    const bool gated = TakeGate(m_lockFd);
    if (unmap) {
        ::munmap(m_base, m_mapSize);
        m_base = nullptr;
        m_mapSize = 0;
        m_dataSize = 0;
    }
    if (gated && SetByteLock(m_lockFd, 1, F_WRLCK))
        ::shm_unlink(m_shmName.c_str()); // we were the last user
    ::close(m_lockFd); // frees the gate and our share
    m_lockFd = -1;
    m_existed = false;
}

void* CSharedMemory::Data() const
{
    return m_base ? static_cast<char*>(m_base) + kHeaderSize : nullptr;
}

namespace {

// The deadline of pthread_mutex_timedlock, which runs on CLOCK_REALTIME (the call that takes a
// clock is one ThreadSanitizer does not see, so it would miss this lock). A deadline past what
// time_t holds waits as long as time_t can say.
struct timespec RealtimeDeadline(std::chrono::milliseconds timeout)
{
    constexpr long kNanoPerSec = 1000000000L;
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    const auto seconds = timeout.count() / 1000;
    const long nanos = now.tv_nsec + static_cast<long>(timeout.count() % 1000) * 1000000L;
    const time_t carry = nanos / kNanoPerSec;
    struct timespec until {};
    if (seconds > std::numeric_limits<time_t>::max() - now.tv_sec - carry) {
        until.tv_sec = std::numeric_limits<time_t>::max();
        until.tv_nsec = kNanoPerSec - 1;
        return until;
    }
    until.tv_sec = now.tv_sec + static_cast<time_t>(seconds) + carry;
    until.tv_nsec = nanos % kNanoPerSec;
    return until;
}

} // namespace

CSharedMemory::LockStatus CSharedMemory::Lock(std::chrono::milliseconds timeout)
{
    if (!m_base)
        return LockStatus::Error;
    pthread_mutex_t* m = &HeaderOf(m_base)->mutex;
    // A try first: it takes a free lock, or one whose holder died, in a way ThreadSanitizer
    // records (its timed-lock hook records only a plain success).
    int rc = pthread_mutex_trylock(m);
    if (rc == EBUSY && timeout < std::chrono::milliseconds::zero()) {
        rc = pthread_mutex_lock(m);
    } else if (rc == EBUSY && timeout >= std::chrono::hours(24)) {
        const struct timespec until = RealtimeDeadline(timeout);
        rc = pthread_mutex_timedlock(m, &until);
    } else if (rc == EBUSY) {
        // The wall clock the call waits on may be slewed or stepped meanwhile: the steady
        // clock says when the wait is really over, so a wait cut short goes on.
        const auto end = std::chrono::steady_clock::now() + timeout;
        do {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            const struct timespec until = RealtimeDeadline(std::max(left, std::chrono::milliseconds::zero()));
            rc = pthread_mutex_timedlock(m, &until);
        } while (rc == ETIMEDOUT && std::chrono::steady_clock::now() < end);
    }
    switch (rc) {
    case 0:
        return LockStatus::Ok;
    case EOWNERDEAD:
        // The holder died mid-update: the lock is ours, the data is the caller's to check.
        return pthread_mutex_consistent(m) == 0 ? LockStatus::OwnerDied : LockStatus::Error;
    case ETIMEDOUT:
        return LockStatus::Timeout;
    default:
        return LockStatus::Error;
    }
}

void CSharedMemory::Unlock()
{
    if (m_base)
        pthread_mutex_unlock(&HeaderOf(m_base)->mutex);
}

} // namespace qvsys
