cmake_minimum_required(VERSION 3.24)
# kvdise.h compiles without a warning in every C and C++ dialect a host may
# use, with gcc, clang and clang in Microsoft mode (-ffreestanding: no
# Windows SDK or C runtime headers there), and its layout checks still stop a
# build in each of them.
#   cmake -DSOURCE_DIR=<repo> -DWORK=<dir> -DGCC= -DGXX= -DCLANG= -DCLANGXX=
#         -P check_header_dialects.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
# A host that includes the header twice and uses its records and indices.
set(host [=[
#include "kvdise/kvdise.h"
#include "kvdise/kvdise.h"
static KvDeviceRecord records[KVDISE_MAX_DEVICES];
int main(void) {
  uint32_t words[KVDISE_STATS_WORDS];
  words[KVDISE_STATS_ACCEPTED_SECTIONS_LOW] = EnumKVDrivers(records);
  return (int)words[KVDISE_STATS_ACCEPTED_SECTIONS_LOW];
}
]=])
file(WRITE "${WORK}/host.c" "${host}")
file(WRITE "${WORK}/host.cpp" "${host}")
# A record whose layout check fails must not compile.
set(broken [=[
#include "kvdise/kvdise_api.h"
KVDISE_STATIC_ASSERT(sizeof(uint32_t) == 8, "a failing layout check");
int main(void) { return 0; }
]=])
file(WRITE "${WORK}/broken.c" "${broken}")
file(WRITE "${WORK}/broken.cpp" "${broken}")

set(flags -Wall -Wextra -pedantic -Werror -fsyntax-only -I${SOURCE_DIR}/include)
set(cDialects c89 c99 c11 c17)
set(cxxDialects c++98 c++03 c++11 c++14 c++17 c++20)
set(failures "")
set(checked 0)

function(check name compiler source expectSuccess)
  execute_process(COMMAND ${compiler} ${ARGN} ${flags} ${source} RESULT_VARIABLE status
                  OUTPUT_VARIABLE out ERROR_VARIABLE out)
  math(EXPR n "${checked} + 1")
  set(checked ${n} PARENT_SCOPE)
  if(expectSuccess AND NOT status EQUAL 0)
    set(failures "${failures}${name}:\n${out}\n" PARENT_SCOPE)
  elseif(NOT expectSuccess AND status EQUAL 0)
    set(failures "${failures}${name}: a failing layout check compiled\n" PARENT_SCOPE)
  endif()
endfunction()

foreach(pair "gcc;${GCC};${GXX};" "clang;${CLANG};${CLANGXX};"
             "clang-msvc;${CLANG};${CLANGXX};--target=i686-pc-windows-msvc;-ffreestanding")
  list(GET pair 0 label)
  list(GET pair 1 cc)
  list(GET pair 2 cxx)
  list(SUBLIST pair 3 -1 extra)
  list(FILTER extra EXCLUDE REGEX "^$")
  if(NOT cc OR NOT cxx)
    set(failures "${failures}${label}: compiler not found\n")
    continue()
  endif()
  foreach(std IN LISTS cDialects)
    check("${label} -std=${std}" ${cc} ${WORK}/host.c TRUE -std=${std} ${extra})
    check("${label} -std=${std} (failing check)" ${cc} ${WORK}/broken.c FALSE -std=${std} ${extra})
  endforeach()
  foreach(std IN LISTS cxxDialects)
    check("${label} -std=${std}" ${cxx} ${WORK}/host.cpp TRUE -std=${std} ${extra})
    check("${label} -std=${std} (failing check)" ${cxx} ${WORK}/broken.cpp FALSE -std=${std} ${extra})
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
message(STATUS "kvdise.h: ${checked} compilations as expected")
