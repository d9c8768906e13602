#pragma once
// Orders that Qt gives with locks of its own, told to ThreadSanitizer, which cannot see them
// (Qt is not instrumented): what one thread did before MarkReleased(p) happens before what
// another does after a later MarkAcquired(p). Nothing in other builds.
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
#endif

namespace qvsys {

#ifdef QV_TSAN_MARKS
inline void MarkReleased(const void* p) { __tsan_release(const_cast<void*>(p)); }
inline void MarkAcquired(const void* p) { __tsan_acquire(const_cast<void*>(p)); }
#else
inline void MarkReleased(const void*) {}
inline void MarkAcquired(const void*) {}
#endif

} // namespace qvsys
