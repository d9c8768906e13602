#pragma once
// CDescriptorFill: this process out of file descriptors, as a program at its limit is. It
// lowers the soft limit to a little above the highest descriptor open now and takes every
// free one below it with dup; Free gives them back and restores the limit. Make the sockets
// a test needs meanwhile before (a connect takes no new descriptor). Header-only.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <vector>

namespace qvtest {

class CDescriptorFill {
public:
    CDescriptorFill()
    {
        if (::getrlimit(RLIMIT_NOFILE, &m_saved) != 0)
            return;
        m_bSaved = true;
        rlimit low = m_saved;
        low.rlim_cur = static_cast<rlim_t>(HighestOpen() + kHeadroom);
        if (low.rlim_cur > m_saved.rlim_cur || ::setrlimit(RLIMIT_NOFILE, &low) != 0)
            return;
        for (;;) {
            const int fd = ::fcntl(0, F_DUPFD_CLOEXEC, 0);
            if (fd < 0) {
                m_bFull = errno == EMFILE;
                break;
            }
            m_fds.push_back(fd);
        }
    }
    ~CDescriptorFill() { Free(); }
    CDescriptorFill(const CDescriptorFill&) = delete;
    CDescriptorFill& operator=(const CDescriptorFill&) = delete;

    // Every descriptor under the limit is taken.
    bool Full() const { return m_bFull; }
    // Why this process cannot be run out of descriptors, or null. UBSan checks a virtual call
    // by probing the object's memory through a pipe: with no descriptor left the probe fails and
    // every such call is reported as one on a broken object, a fault of the check, not the code.
    static const char* Unusable()
    {
        return ::dlsym(RTLD_DEFAULT, "__ubsan_handle_dynamic_type_cache_miss")
                   ? "UBSan's object check needs free descriptors of its own"
                   : nullptr;
    }
    void Free()
    {
        for (int fd : m_fds)
            ::close(fd);
        m_fds.clear();
        if (m_bSaved)
            ::setrlimit(RLIMIT_NOFILE, &m_saved);
        m_bSaved = m_bFull = false;
    }

private:
    static constexpr int kHeadroom = 64;

    static int HighestOpen()
    {
        int highest = 2;
        if (DIR* dir = ::opendir("/proc/self/fd")) {
            while (const dirent* e = ::readdir(dir))
                if (e->d_name[0] >= '0' && e->d_name[0] <= '9')
                    highest = std::max(highest, std::atoi(e->d_name));
            ::closedir(dir);
        }
        return highest;
    }

    rlimit m_saved{};
    bool m_bSaved = false;
    bool m_bFull = false;
    std::vector<int> m_fds;
};

} // namespace qvtest
