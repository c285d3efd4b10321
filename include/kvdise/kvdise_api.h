/**
 * @file kvdise_api.h
 * Calling frame of every KvDise export: C linkage, stdcall on Windows (the
 * callee removes its arguments), one 32-bit stack slot per argument (a double
 * takes two), results in 32 bits.
 *
 * The headers compile without a warning as C89, C99, C11 and later, C++98,
 * C++11 and later (gcc, clang, clang in Microsoft mode).
 *
 * Fixed-width integers come from `<stdint.h>`. A compiler without it (the
 * Microsoft compiler before Visual C++ 2010) gets the five types the headers
 * use from this header instead, built on that compiler's `__int8` to
 * `__int64`. Any other compiler without `<stdint.h>`: define
 * `KVDISE_NO_STDINT_H` and declare `uint8_t`, `uint16_t`, `int32_t`,
 * `uint32_t` and `uint64_t` (8, 16, 32, 32 and 64 bits) before
 * including kvdise.h.
 */
#pragma once

#if defined(_MSC_VER) && _MSC_VER < 1600 && !defined(KVDISE_NO_STDINT_H)
/* Visual C++ 2008 and older: no <stdint.h>. */
typedef unsigned __int8 uint8_t;
typedef unsigned __int16 uint16_t;
typedef signed __int32 int32_t;
typedef unsigned __int32 uint32_t;
typedef unsigned __int64 uint64_t;
#elif !defined(KVDISE_NO_STDINT_H)
#include <stdint.h>
#endif

/**
 * @def KVDISE_CALL
 * The exports' calling convention: `__stdcall` on Windows (the callee removes
 * its arguments), the platform's default elsewhere.
 * @def KVDISE_EXPORT
 * Marks a definition as exported from the Linux shared library; empty on
 * Windows, where the module-definition file names the exports.
 * @def KVDISE_EXTERN_C
 * C linkage for C++ hosts.
 */
#if defined(_WIN32)
#define KVDISE_CALL __stdcall
/* The module-definition file fixes the exported names; nothing is dllexport'ed. */
#define KVDISE_EXPORT
#else
#define KVDISE_CALL
#define KVDISE_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
#define KVDISE_EXTERN_C extern "C"
#else
#define KVDISE_EXTERN_C
#endif

/** Declares or defines an export: KVDISE_API(uint32_t) InitDise(void); */
#define KVDISE_API(ret) KVDISE_EXTERN_C KVDISE_EXPORT ret KVDISE_CALL

/**
 * Checks a record's layout when the host is compiled: a wrong size or offset
 * stops the build. C11 and C++11 name the failed check; older dialects fail
 * with a negative array size on the line of the check.
 */
#if defined(__cplusplus) && (__cplusplus >= 201103L || (defined(_MSC_VER) && _MSC_VER >= 1600))
#define KVDISE_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#elif !defined(__cplusplus) && defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define KVDISE_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#else
/* One array declared again and again with the same type is valid in every
   dialect and needs no unique name; a false condition makes its size -1. */
#define KVDISE_STATIC_ASSERT(cond, msg) extern char kvdise_layout_check[(cond) ? 1 : -1]
#endif
