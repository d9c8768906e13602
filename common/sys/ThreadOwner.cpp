/*
 * Holds the build's check switch and the failure path, which prints both thread ids to stderr and
 * aborts.
 */
#include "common/sys/ThreadOwner.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#ifndef QV_THREAD_CHECKS
#define QV_THREAD_CHECKS 0
#endif

namespace qvsys {

const bool CThreadOwner::s_checking = QV_THREAD_CHECKS != 0;

void CThreadOwner::Fail(const char* what) const
{
    // A stream, because std::thread::id prints through operator<<.
    std::ostringstream s;
    s << "wrong thread: " << (what ? what : "?") << " belongs to thread "
      << m_owner.load(std::memory_order_relaxed) << ", called on thread " << std::this_thread::get_id();
    std::fprintf(stderr, "%s\n", s.str().c_str());
    std::fflush(stderr);
    std::abort();
}

} // namespace qvsys
