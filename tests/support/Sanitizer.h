// Whether the tests run under AddressSanitizer or ThreadSanitizer (gcc
// says so with a macro, clang with a feature): they slow our own code
// several times over, and bounds on work or sweeps scale by it. The macros
// serve code that differs by what it includes or calls.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TESTSUPPORT_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TESTSUPPORT_SANITIZER 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define TESTSUPPORT_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TESTSUPPORT_THREAD_SANITIZER 1
#endif
#endif

namespace testsupport {

#ifdef TESTSUPPORT_SANITIZER
inline constexpr bool kUnderSanitizer = true;
#else
inline constexpr bool kUnderSanitizer = false;
#endif

}  // namespace testsupport
