#pragma once
// Under the thread checker: the layer library is not built for it, and the
// checker sees only its locks. The order in which the library takes its own
// locks is its own affair, not that of the code built on it.

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TRAVOK_VECTOR_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define TRAVOK_VECTOR_TSAN 1
#endif

#ifdef TRAVOK_VECTOR_TSAN
// Read by the thread checker at start-up; one definition per program.
extern "C" const char* __tsan_default_suppressions() { return "deadlock:libgdal.so\nrace:libgdal.so\n"; }
#endif
