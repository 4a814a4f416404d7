#pragma once
// Under the sanitizers: the layer library is not built for them, and they
// judge its insides by what they see of them. What the library does inside
// itself is its own affair, not that of the code built on it. One definition
// of each per program.

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TRAVOK_VECTOR_TSAN 1
#endif
#if __has_feature(address_sanitizer)
#define TRAVOK_VECTOR_ASAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define TRAVOK_VECTOR_TSAN 1
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TRAVOK_VECTOR_ASAN 1
#endif

#ifdef TRAVOK_VECTOR_TSAN
// The thread checker sees only the library's locks: the order in which it
// takes them is its own.
extern "C" const char* __tsan_default_suppressions() { return "deadlock:libgdal.so\nrace:libgdal.so\n"; }
#endif

#ifdef TRAVOK_VECTOR_ASAN
// The library's JML reader keeps its XML parser's buffers when a file it
// reads back is cut short (what a full disk leaves): the parser is the
// library's, used by nothing of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libexpat.so\n"; }
#endif
