# Cross-compiling KvDise.dll for 32-bit Windows with Debian's mingw-w64.
# The posix thread model gives the standard library its threads, mutexes and
# condition variables (linked statically, like the rest of the runtime).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(KVDISE_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${KVDISE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KVDISE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KVDISE_MINGW_TRIPLE}-windres)
set(CMAKE_DLLTOOL ${KVDISE_MINGW_TRIPLE}-dlltool CACHE FILEPATH "dlltool of the cross toolchain")
set(CMAKE_OBJDUMP ${KVDISE_MINGW_TRIPLE}-objdump CACHE FILEPATH "objdump of the cross toolchain")

# Doubles are computed as doubles, as in every other build: x87 registers keep
# 64-bit mantissas and would round the signal and orbit formulas differently.
# A host only promises a 4-byte aligned stack; functions realign their own.
set(KVDISE_TARGET_FLAGS "-msse2 -mfpmath=sse -mstackrealign")
set(CMAKE_C_FLAGS_INIT "${KVDISE_TARGET_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${KVDISE_TARGET_FLAGS}")

set(CMAKE_FIND_ROOT_PATH /usr/${KVDISE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

