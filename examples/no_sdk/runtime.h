/*
 * The few C runtime functions receive_frames.c calls, declared for a build
 * that has no C runtime headers (clang in Microsoft mode without any SDK).
 * They come from msvcrt.dll, which every Windows has; start.c is the
 * program's entry point.
 */
#ifndef KVDISE_EXAMPLE_RUNTIME_H
#define KVDISE_EXAMPLE_RUNTIME_H

#define NULL ((void*)0)

int __cdecl printf(const char* format, ...);
int __cdecl atoi(const char* text);

#endif
