cmake_minimum_required(VERSION 3.24)
# The Windows package used on its own: unpacked into an empty folder, it holds
# exactly the files a host developer needs, its example builds from the
# package alone with both toolchains (examples/Makefile, no path into the
# source or build tree), and both programs run on the bridge rig beside the
# package's KvDise.dll.
#   cmake -DZIP=<package.zip> -DWORK=<dir> -DMINGW_CC= -DCLANG= -DLLD_LINK= -DLLVM_DLLTOOL=
#         -DMAKE= -DWINE= -DWINEPREFIX= -DRIG=<kvdise_bridge_rig.exe> -DEXPECTED=<regex>
#         -P check_package.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${ZIP} WORKING_DIRECTORY ${WORK}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "unpacking ${ZIP} failed")
endif()
get_filename_component(name ${ZIP} NAME_WLE)
set(root ${WORK}/${name})

file(GLOB_RECURSE files RELATIVE ${root} ${root}/*)
list(FILTER files EXCLUDE REGEX "^doc/")
list(SORT files)
set(expected
    README.txt bin/KvDise.dll bin/kvdise.exe examples/Makefile examples/no_sdk/kernel32.def
    examples/no_sdk/msvcrt.def examples/no_sdk/runtime.h examples/no_sdk/start.c
    examples/receive_frames.c include/kvdise/kvdise.h include/kvdise/kvdise_api.h
    include/kvdise/kvdise_ci.h include/kvdise/kvdise_ci_menu.h include/kvdise/kvdise_device.h
    include/kvdise/kvdise_positioner.h include/kvdise/kvdise_reception.h
    include/kvdise/kvdise_satdb.h include/kvdise/kvdise_tuning.h lib/KvDise.def lib/KvDise.lib
    lib/libKvDise.dll.a)
list(SORT expected)
if(NOT files STREQUAL expected)
  message(FATAL_ERROR "package files:\n  ${files}\nexpected:\n  ${expected}")
endif()
foreach(page doc/index.html doc/exported_names.html)
  if(NOT EXISTS ${root}/${page})
    message(FATAL_ERROR "the manual lacks ${page}")
  endif()
endforeach()

# Build in the package's own examples folder, with the Makefile's defaults.
execute_process(COMMAND ${MAKE} --no-print-directory MINGW_CC=${MINGW_CC} CLANG=${CLANG}
                        LLD_LINK=${LLD_LINK} LLVM_DLLTOOL=${LLVM_DLLTOOL} mingw msvc
                WORKING_DIRECTORY ${root}/examples RESULT_VARIABLE status OUTPUT_VARIABLE out
                ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "building the example from the package failed:\n${out}")
endif()

foreach(toolchain mingw msvc)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${WINEPREFIX} WINEDEBUG=-all DISPLAY=
                          WINEDLLOVERRIDES=mscoree,mshtml= ${WINE} ${RIG} --stream 200
                          Z:${root}/examples/receive_frames-${toolchain}.exe 200
                  WORKING_DIRECTORY ${root}/bin RESULT_VARIABLE status OUTPUT_VARIABLE out
                  ERROR_VARIABLE out TIMEOUT 240)
  if(NOT status EQUAL 0 OR NOT out MATCHES "${EXPECTED}")
    message(FATAL_ERROR "receive_frames-${toolchain}.exe from the package (${status}):\n${out}")
  endif()
  message(STATUS "receive_frames-${toolchain}.exe from the package:\n${out}")
endforeach()
