/**
 * @file kvdise_api.h
 * Calling frame of every KvDise export: C linkage, stdcall on Windows (the
 * callee removes its arguments), one 32-bit stack slot per argument.
 */
#pragma once

#include <stdint.h>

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

#ifdef __cplusplus
#define KVDISE_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define KVDISE_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif
