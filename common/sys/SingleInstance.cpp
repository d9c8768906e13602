#include "common/sys/SingleInstance.h"

#include "common/sys/RuntimeDir.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace qvsys {

namespace {

// Open-file-description locks: freed with the last descriptor of the open file, like flock,
// and, unlike flock, they can be queried (F_OFD_GETLK) without being taken.
struct flock WholeFile(short type)
{
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    fl.l_pid = 0;
    return fl;
}

std::filesystem::path LockPath(const std::string& name)
{
    auto dir = RuntimeDir();
    if (dir.empty())
        return {};
    return dir / RuntimeFileName("lock.", name);
}

} // namespace

CSingleInstance::CSingleInstance(std::string name) : m_name(std::move(name)) {}

CSingleInstance::~CSingleInstance()
{
    Release();
}

bool CSingleInstance::TryAcquire()
{
    if (m_fd >= 0)
        return true;
    const auto path = LockPath(m_name);
    if (path.empty())
        return false;
    // Close-on-exec: a child we start must not inherit, and so keep, our lock.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    struct flock fl = WholeFile(F_WRLCK);
    if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

void CSingleInstance::Release()
{
    if (m_fd < 0)
        return;
    // The file stays: removing it would let a newcomer lock a fresh file while an old
    // holder still had the unlinked one.
    ::close(m_fd);
    m_fd = -1;
}

bool CSingleInstance::IsLocked(const std::string& name)
{
    const auto path = LockPath(name);
    if (path.empty())
        return false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false; // never created: nobody holds it
    struct flock fl = WholeFile(F_WRLCK);
    const bool held = ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

} // namespace qvsys
