# Test programs of the Windows build; ctest runs them under wine.
#   kvdise_wine_dll        KvDise.dll as a host loads it: export table, call frames, no receiver
#   kvdise_wine_platform   the real Win32 platform itself
#   kvdise_wine_tests_<x>  each scenario suite tests/<x>/ on simulated devices with real
#                          Win32 threads, events, critical sections and files
# plus checks on the build machine: the DLL's export and import tables (cross
# objdump), and that a wrong argument byte count in an export list fails the link.
enable_testing()

# wine: a prefix of its own in the build tree, no debug output, no display, and
# neither the .NET nor the HTML engine installer at its first start.
set(KVDISE_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(KVDISE_WINE_ENV WINEPREFIX=${KVDISE_WINEPREFIX} WINEDEBUG=-all DISPLAY= WINEDLLOVERRIDES=mscoree,mshtml=)
find_program(KVDISE_WINE wine)
find_program(KVDISE_WINEBOOT wineboot)
if(NOT KVDISE_WINE OR NOT KVDISE_WINEBOOT)
  message(WARNING "wine not found: the Windows test programs are not built")
  return()
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env ${KVDISE_WINE_ENV} ${KVDISE_WINE})

add_test(NAME wine_prefix
         COMMAND ${CMAKE_COMMAND} -DPREFIX=${KVDISE_WINEPREFIX} -DWINEBOOT=${KVDISE_WINEBOOT}
                 -P ${CMAKE_SOURCE_DIR}/cmake/wine_prefix.cmake)
set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine TIMEOUT 240)

function(kvdise_wine_test name)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 300
                                          ENVIRONMENT "${KVDISE_WINE_ENV}")
endfunction()

# GoogleTest from Debian's sources, built with the cross compiler.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# The export and import tables, read on the build machine.
add_test(NAME dll_tables
         COMMAND ${CMAKE_COMMAND} -DDLL=$<TARGET_FILE:kvdise> -DNAMES=${KVDISE_EXPORT_NAMES}
                 -DOBJDUMP=${CMAKE_OBJDUMP} -P ${CMAKE_SOURCE_DIR}/cmake/check_dll_tables.cmake)

# A wrong argument byte count in an export list fails the link.
add_test(NAME def_binding
         COMMAND ${CMAKE_COMMAND} -DCXX=${CMAKE_CXX_COMPILER} -DWORK=${CMAKE_BINARY_DIR}/def_binding
                 -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -P ${CMAKE_SOURCE_DIR}/cmake/check_def_binding.cmake)

set(KVDISE_WINTEST_DIR ${CMAKE_SOURCE_DIR}/tests/windows)

# KvDise.dll as a host sees it: nothing of the core is linked in.
file(GLOB KVDISE_WINE_DLL_SOURCES CONFIGURE_DEPENDS ${KVDISE_WINTEST_DIR}/dll/*.cpp)
# A subsystem's table of export calls joins with the subsystem's export list.
foreach(source ${KVDISE_WINE_DLL_SOURCES})
  get_filename_component(stem ${source} NAME_WE)
  if(stem MATCHES "^export_calls_(.+)$")
    if(NOT EXISTS ${CMAKE_SOURCE_DIR}/src/api/${CMAKE_MATCH_1}.exports)
      list(REMOVE_ITEM KVDISE_WINE_DLL_SOURCES ${source})
    endif()
  endif()
endforeach()
add_executable(kvdise_wine_dll ${KVDISE_WINE_DLL_SOURCES} ${KVDISE_WINTEST_DIR}/support/call_frame.cpp)
target_include_directories(kvdise_wine_dll PRIVATE ${KVDISE_WINTEST_DIR} ${CMAKE_SOURCE_DIR}/include)
target_compile_definitions(kvdise_wine_dll PRIVATE KVDISE_EXPORT_NAMES_FILE="Z:${KVDISE_EXPORT_NAMES}")
target_link_libraries(kvdise_wine_dll PRIVATE kvdise_host gtest gtest_main)
kvdise_wine_test(kvdise_wine_dll)

# The real platform on its own.
file(GLOB KVDISE_WINE_PLATFORM_SOURCES CONFIGURE_DEPENDS ${KVDISE_WINTEST_DIR}/platform/*.cpp)
add_executable(kvdise_wine_platform ${KVDISE_WINE_PLATFORM_SOURCES})
target_include_directories(kvdise_wine_platform PRIVATE ${KVDISE_WINTEST_DIR})
target_link_libraries(kvdise_wine_platform PRIVATE kvdise_win32_objects kvdise_core gtest gtest_main)
kvdise_wine_test(kvdise_wine_platform)

# The scenario suites on the hybrid platform.
file(GLOB KVDISE_TEST_SUPPORT CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
add_library(kvdise_wine_support STATIC ${KVDISE_TEST_SUPPORT}
                                       ${KVDISE_WINTEST_DIR}/support/hybrid_platform.cpp
                                       ${KVDISE_WINTEST_DIR}/support/wine_main.cpp)
target_include_directories(kvdise_wine_support PUBLIC ${CMAKE_SOURCE_DIR}/tests ${KVDISE_WINTEST_DIR})
target_link_libraries(kvdise_wine_support PUBLIC kvdise_sim kvdise_win32_objects shlwapi gtest gmock)

file(GLOB KVDISE_TEST_DIRS LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/tests/*)
foreach(dir ${KVDISE_TEST_DIRS})
  get_filename_component(name ${dir} NAME)
  if(NOT IS_DIRECTORY ${dir} OR name STREQUAL "support" OR name STREQUAL "windows" OR
     name STREQUAL "shared_library" OR  # the Linux shared library's own host test
     name STREQUAL "cli")  # the kvdise tool runs on Linux
    continue()
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT sources)
    continue()
  endif()
  add_executable(kvdise_wine_tests_${name} ${sources})
  target_link_libraries(kvdise_wine_tests_${name} PRIVATE kvdise_wine_support)
  kvdise_wine_test(kvdise_wine_tests_${name})
endforeach()
include(${CMAKE_SOURCE_DIR}/cmake/windows_bda_tests.cmake)

# The device bridge: KvDise.dll against kernel device I/O.
include(${CMAKE_SOURCE_DIR}/cmake/windows_bridge.cmake)
