// Which sanitizer the including file is built with, told the same way under
// Clang (__has_feature) and GCC (__SANITIZE_ADDRESS__, __SANITIZE_THREAD__):
// KELMORA_UNDER_ASAN for AddressSanitizer, KELMORA_UNDER_TSAN for
// ThreadSanitizer. A file built without a sanitizer's instrumentation in a
// sanitized build (-fno-sanitize=...) sees neither.
#ifndef KELMORA_RENDER_COMMON_SANITIZERS_H
#define KELMORA_RENDER_COMMON_SANITIZERS_H

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELMORA_UNDER_ASAN 1
#endif
#if __has_feature(thread_sanitizer)
#define KELMORA_UNDER_TSAN 1
#endif
#endif

#if defined(__SANITIZE_ADDRESS__) && !defined(KELMORA_UNDER_ASAN)
#define KELMORA_UNDER_ASAN 1
#endif
#if defined(__SANITIZE_THREAD__) && !defined(KELMORA_UNDER_TSAN)
#define KELMORA_UNDER_TSAN 1
#endif

#endif
