#pragma once
// What ThreadSanitizer cannot see in the libraries that are not instrumented, told to it. Qt
// orders threads with locks of its own: what one thread did before MarkReleased(p) happens
// before what another does after a later MarkAcquired(p). MarkClosing(fd), just before a
// library closes a descriptor with a raw system call: one opened later under that number, on
// any thread, is a new descriptor. Nothing in other builds.
#if defined(__SANITIZE_THREAD__)
#define QV_TSAN_MARKS 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QV_TSAN_MARKS 1
#endif
#endif

#ifdef QV_TSAN_MARKS
extern "C" void __tsan_release(void* addr);
extern "C" void __tsan_acquire(void* addr);
extern "C" void __sanitizer_syscall_pre_impl_close(long fd);
#endif

namespace qvsys {

#ifdef QV_TSAN_MARKS
inline void MarkReleased(const void* p) { __tsan_release(const_cast<void*>(p)); }
inline void MarkAcquired(const void* p) { __tsan_acquire(const_cast<void*>(p)); }
inline void MarkClosing(int fd) { __sanitizer_syscall_pre_impl_close(fd); }
#else
inline void MarkReleased(const void*) {}
inline void MarkAcquired(const void*) {}
inline void MarkClosing(int) {}
#endif

} // namespace qvsys
