/*
 * Takes an flock on the cache folder itself through an open descriptor, so closing it, or the end
 * of the process, frees the lock and no lock file is left behind.
 */
#include "patcher/core/InstallLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace qvpatcher {

CInstallLock::CInstallLock(const std::filesystem::path& cacheDir)
{
    m_fd = ::open(cacheDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_fd < 0) {
        m_error = errno;
        return;
    }
    int rc;
    while ((rc = ::flock(m_fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
        // Saved before close, which may change errno and with it what Busy answers.
        m_error = errno;
        ::close(m_fd);
        m_fd = -1;
    }
}

CInstallLock::~CInstallLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool CInstallLock::Busy() const
{
    return m_fd < 0 && m_error == EWOULDBLOCK;
}

} // namespace qvpatcher
