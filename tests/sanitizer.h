// tests/sanitizer.h - PAGINOR_ASAN: 1 in the AddressSanitizer build, where
// address-space limits do not work and the allocator is capped instead.
#ifndef PAGINOR_TESTS_SANITIZER_H
#define PAGINOR_TESTS_SANITIZER_H

// GCC and clang say it differently.
#if defined(__SANITIZE_ADDRESS__)
#define PAGINOR_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PAGINOR_ASAN 1
#endif
#endif
#ifndef PAGINOR_ASAN
#define PAGINOR_ASAN 0
#endif

#endif
