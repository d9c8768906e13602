// Under ThreadSanitizer: tests here fork from a process that runs threads (QProcess starting
// stty, children that take a lock and die); by default TSan would end such a child at once.
#if defined(__SANITIZE_THREAD__)
#define QV_TSAN_BUILD 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QV_TSAN_BUILD 1
#endif
#endif

#ifdef QV_TSAN_BUILD
extern "C" const char* __tsan_default_options()
{
    return "die_after_fork=0";
}
#endif
