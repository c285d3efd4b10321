cmake_minimum_required(VERSION 3.24)
# Creates the build tree's wine prefix once; later runs find it ready.
if(EXISTS "${PREFIX}/system.reg")
  return()
endif()
file(MAKE_DIRECTORY "${PREFIX}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${PREFIX} WINEDEBUG=-all DISPLAY=
          WINEDLLOVERRIDES=mscoree,mshtml= ${WINEBOOT} -i
  RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET TIMEOUT 200)
# wineboot returns before the server has written the prefix out; wait for it.
get_filename_component(bin "${WINEBOOT}" DIRECTORY)
find_program(WINESERVER NAMES wineserver PATHS ${bin} /usr/lib/wine)
if(WINESERVER)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${PREFIX} ${WINESERVER} -w TIMEOUT 60)
endif()
if(NOT EXISTS "${PREFIX}/system.reg")
  message(FATAL_ERROR "wineboot did not create the prefix ${PREFIX} (status ${status})")
endif()
