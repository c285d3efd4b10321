# What a Windows host developer gets besides KvDise.dll: the import library
# for the Microsoft linker, the version resources of the DLL and of
# kvdise.exe, and the example host built with both toolchains. Included by
# cmake/windows.cmake; the tests that need wine and the bridge rig are in
# cmake/windows_sdk_tests.cmake.

# KvDise.lib, with Debian's llvm tools, from the export lists' two halves
# (cmake/make_def.cmake): llvm-dlltool -k imports the plain exports
# undecorated, lld-link /def: the decorated ones as they are, and llvm-lib
# joins the two libraries.
find_program(KVDISE_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)
find_program(KVDISE_LLVM_LIB NAMES llvm-lib llvm-lib-14 REQUIRED)
find_program(KVDISE_LLD_LINK NAMES lld-link lld-link-14 REQUIRED)
set(KVDISE_MS_IMPORT_LIBRARY ${CMAKE_BINARY_DIR}/KvDise.lib)
add_custom_command(
  OUTPUT ${KVDISE_MS_IMPORT_LIBRARY}
  COMMAND ${KVDISE_LLVM_DLLTOOL} -k -m i386 -d ${KVDISE_MS_PLAIN_DEF} -D KvDise.dll
          -l ${CMAKE_BINARY_DIR}/KvDise.plain.lib
  COMMAND ${KVDISE_LLD_LINK} /nologo /machine:x86 /def:${KVDISE_MS_DECORATED_DEF}
          /out:${CMAKE_BINARY_DIR}/KvDise.decorated.lib
  COMMAND ${KVDISE_LLVM_LIB} /nologo /out:${KVDISE_MS_IMPORT_LIBRARY}
          ${CMAKE_BINARY_DIR}/KvDise.plain.lib ${CMAKE_BINARY_DIR}/KvDise.decorated.lib
  DEPENDS ${KVDISE_MS_PLAIN_DEF} ${KVDISE_MS_DECORATED_DEF}
  COMMENT "Generating KvDise.lib (llvm-dlltool, lld-link, llvm-lib)"
  VERBATIM)
add_custom_target(kvdise_ms_import_library ALL DEPENDS ${KVDISE_MS_IMPORT_LIBRARY})

# Version resources (windres): file and product version from project().
enable_language(RC)
# A version of two numbers has its third one 0.
set(KVDISE_RC_MINOR "${PROJECT_VERSION_MINOR}0")
set(KVDISE_RC_PATCH "${PROJECT_VERSION_PATCH}0")
math(EXPR KVDISE_RC_MINOR "${KVDISE_RC_MINOR} / 10")
math(EXPR KVDISE_RC_PATCH "${KVDISE_RC_PATCH} / 10")
function(kvdise_version_resource target file type description)
  set(KVDISE_RC_FILE ${file})
  set(KVDISE_RC_TYPE ${type})
  set(KVDISE_RC_DESCRIPTION ${description})
  get_filename_component(KVDISE_RC_INTERNAL ${file} NAME_WE)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/version.rc.in ${CMAKE_BINARY_DIR}/${target}_version.rc
                 @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_BINARY_DIR}/${target}_version.rc)
endfunction()
# FILETYPE 2: a DLL, 1: an application.
kvdise_version_resource(kvdise KvDise.dll 2 "KvDise tuner-control library")
if(TARGET kvdise_tool)
  kvdise_version_resource(kvdise_tool kvdise.exe 1 "KvDise command-line host")
endif()

# The example host, built as a host developer builds it: with mingw-w64
# against libKvDise.dll.a, and with clang in Microsoft mode and lld-link
# against KvDise.lib (examples/Makefile).
find_program(KVDISE_MAKE NAMES make gmake)
find_program(KVDISE_CLANG NAMES clang clang-14)
set(KVDISE_EXAMPLE_DIR ${CMAKE_BINARY_DIR}/examples)
file(MAKE_DIRECTORY ${KVDISE_EXAMPLE_DIR})
set(KVDISE_EXAMPLE_MAKE ${KVDISE_MAKE} --no-print-directory -f ${CMAKE_SOURCE_DIR}/examples/Makefile
                        KVDISE_INCLUDE=${CMAKE_SOURCE_DIR}/include KVDISE_LIB=${CMAKE_BINARY_DIR}
                        OUT=${KVDISE_EXAMPLE_DIR} MINGW_CC=${CMAKE_C_COMPILER}
                        CLANG=${KVDISE_CLANG} LLD_LINK=${KVDISE_LLD_LINK}
                        LLVM_DLLTOOL=${KVDISE_LLVM_DLLTOOL})
file(GLOB KVDISE_EXAMPLE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/examples/*.c
     ${CMAKE_SOURCE_DIR}/examples/no_sdk/*)
set(KVDISE_EXAMPLE_MINGW ${KVDISE_EXAMPLE_DIR}/receive_frames-mingw.exe)
set(KVDISE_EXAMPLE_MSVC ${KVDISE_EXAMPLE_DIR}/receive_frames-msvc.exe)
add_custom_command(
  OUTPUT ${KVDISE_EXAMPLE_MINGW} ${KVDISE_EXAMPLE_MSVC}
  COMMAND ${KVDISE_EXAMPLE_MAKE} mingw msvc
  DEPENDS ${KVDISE_EXAMPLE_SOURCES} ${CMAKE_SOURCE_DIR}/examples/Makefile ${KVDISE_IMPORT_LIBRARY}
          ${KVDISE_MS_IMPORT_LIBRARY}
  COMMENT "Building the example host with mingw-w64 and with clang/lld-link"
  VERBATIM)
add_custom_target(kvdise_examples ALL DEPENDS ${KVDISE_EXAMPLE_MINGW} ${KVDISE_EXAMPLE_MSVC})
add_dependencies(kvdise_examples kvdise_import_library kvdise_ms_import_library)

# The reference manual, and the package: KvDise-<version>-win32.zip.
include(${CMAKE_SOURCE_DIR}/cmake/docs.cmake)
set(KVDISE_PACKAGE_NAME KvDise-${PROJECT_VERSION}-win32)
set(KVDISE_PACKAGE ${CMAKE_BINARY_DIR}/package/${KVDISE_PACKAGE_NAME}.zip)
if(TARGET kvdise_docs AND TARGET kvdise_tool)
  find_program(KVDISE_OBJCOPY ${KVDISE_MINGW_TRIPLE}-objcopy REQUIRED)
  find_program(KVDISE_STRIP ${KVDISE_MINGW_TRIPLE}-strip REQUIRED)
  configure_file(${CMAKE_SOURCE_DIR}/docs/package_readme.txt.in
                 ${CMAKE_BINARY_DIR}/package/README.txt @ONLY)
  file(GLOB KVDISE_PACKAGE_INPUTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/include/kvdise/*.h
       ${CMAKE_SOURCE_DIR}/examples/* ${CMAKE_SOURCE_DIR}/examples/no_sdk/*)
  add_custom_command(
    OUTPUT ${KVDISE_PACKAGE}
    COMMAND ${CMAKE_COMMAND} -DNAME=${KVDISE_PACKAGE_NAME} -DOUT=${CMAKE_BINARY_DIR}/package
            -DDLL=$<TARGET_FILE:kvdise> -DEXE=$<TARGET_FILE:kvdise_tool>
            -DMINGW_LIBRARY=${KVDISE_IMPORT_LIBRARY} -DMS_LIBRARY=${KVDISE_MS_IMPORT_LIBRARY}
            -DDEF=${KVDISE_IMPORT_DEF} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DDOCS=${KVDISE_DOCS_DIR}/html
            -DREADME=${CMAKE_BINARY_DIR}/package/README.txt -DOBJCOPY=${KVDISE_OBJCOPY}
            -DSTRIP=${KVDISE_STRIP} -P ${CMAKE_SOURCE_DIR}/cmake/make_package.cmake
    DEPENDS kvdise kvdise_tool ${KVDISE_IMPORT_LIBRARY} ${KVDISE_MS_IMPORT_LIBRARY}
            ${KVDISE_DOCS_INDEX} ${KVDISE_PACKAGE_INPUTS} ${CMAKE_SOURCE_DIR}/cmake/make_package.cmake
            ${CMAKE_BINARY_DIR}/package/README.txt
    COMMENT "Packaging ${KVDISE_PACKAGE_NAME}.zip"
    VERBATIM)
  add_custom_target(kvdise_package ALL DEPENDS ${KVDISE_PACKAGE})
  add_dependencies(kvdise_package kvdise_docs kvdise_import_library kvdise_ms_import_library)
endif()

if(NOT KVDISE_BUILD_TESTS)
  return()
endif()

# Both import libraries against the DLL's export list (no wine needed).
add_test(NAME sdk_import_libraries
         COMMAND ${CMAKE_COMMAND} -DWORK=${CMAKE_BINARY_DIR}/import_libraries
                 -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DNAMES=${KVDISE_EXPORT_NAMES}
                 -DMINGW_CC=${CMAKE_C_COMPILER} -DCLANG=${KVDISE_CLANG} -DLLD_LINK=${KVDISE_LLD_LINK}
                 -DOBJDUMP=${CMAKE_OBJDUMP} -DMINGW_LIBRARY=${KVDISE_IMPORT_LIBRARY}
                 -DMS_LIBRARY=${KVDISE_MS_IMPORT_LIBRARY}
                 -P ${CMAKE_SOURCE_DIR}/cmake/check_import_libraries.cmake)

if(NOT KVDISE_WINE)
  return()
endif()

# The version resources as a host reads them (version.dll under wine).
add_executable(kvdise_version_info ${CMAKE_SOURCE_DIR}/tests/windows/sdk/version_info.c)
target_link_libraries(kvdise_version_info PRIVATE version)
string(REPLACE "." "\\." KVDISE_VERSION_PATTERN "${PROJECT_VERSION}")
set(KVDISE_FIXED_VERSION "${PROJECT_VERSION_MAJOR}\\.${KVDISE_RC_MINOR}\\.${KVDISE_RC_PATCH}\\.0")
function(kvdise_version_test name file type description)
  add_test(NAME sdk_version_${name} COMMAND kvdise_version_info Z:${file})
  set_tests_properties(sdk_version_${name} PROPERTIES
    FIXTURES_REQUIRED wine TIMEOUT 120 ENVIRONMENT "${KVDISE_WINE_ENV}"
    PASS_REGULAR_EXPRESSION "ProductName: KvDise\r?\nProductVersion: ${KVDISE_VERSION_PATTERN}\r?\nFileVersion: ${KVDISE_VERSION_PATTERN}\r?\nFileDescription: ${description}\r?\n.*Fixed: file ${KVDISE_FIXED_VERSION} product ${KVDISE_FIXED_VERSION} type ${type}")
endfunction()
kvdise_version_test(dll ${CMAKE_BINARY_DIR}/bin/KvDise.dll 2 "KvDise tuner-control library")
if(TARGET kvdise_tool)
  kvdise_version_test(exe ${CMAKE_BINARY_DIR}/bin/kvdise.exe 1 "KvDise command-line host")
endif()

# The example host of both toolchains on the bridge rig: the unmodified
# KvDise.dll drives the rig's PCI card through the bridge driver, and the
# rig's receive ring carries 500 datagrams.
if(TARGET kvdise_bridge_rig)
  # receive_frames <n> on a ring of n datagrams.
  function(kvdise_example_expected n out)
    set(${out}
        "3 receiver\\(s\\).*opened receiver 2\r?\nLockChannel 11720 MHz H 27500 ksym/s: 0 \\(locked\\)\r?\nsignal: strength [0-9]+, quality [0-9]+, locked\r?\n.*accepted sections ${n}, deliveries [1-9][0-9]*, bytes delivered [1-9][0-9]*\r?\nreceived ${n} of ${n}\r?\nrig: the virtual NIC took ${n} frames\r?\nrig: .* exited with 0"
        PARENT_SCOPE)
  endfunction()
  kvdise_example_expected(500 KVDISE_EXAMPLE_EXPECTED)
  foreach(toolchain mingw msvc)
    string(TOUPPER ${toolchain} upper)
    add_test(NAME sdk_example_${toolchain}
             COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${KVDISE_BRIDGE_TOOL_PREFIX} WINEDEBUG=-all
                     DISPLAY= WINEDLLOVERRIDES=mscoree,mshtml= ${KVDISE_WINE}
                     $<TARGET_FILE:kvdise_bridge_rig> --stream 500 Z:${KVDISE_EXAMPLE_${upper}} 500)
    set_tests_properties(sdk_example_${toolchain} PROPERTIES
      FIXTURES_REQUIRED bridge_tool TIMEOUT 300 RESOURCE_LOCK bridge_tool_devices
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin PASS_REGULAR_EXPRESSION "${KVDISE_EXAMPLE_EXPECTED}")
  endforeach()

  # The package, unpacked into an empty folder, on its own.
  if(TARGET kvdise_package)
    kvdise_example_expected(200 KVDISE_PACKAGE_EXPECTED)
    add_test(NAME sdk_package
             COMMAND ${CMAKE_COMMAND} -DZIP=${KVDISE_PACKAGE} -DWORK=${CMAKE_BINARY_DIR}/package_test
                     -DMINGW_CC=${CMAKE_C_COMPILER} -DCLANG=${KVDISE_CLANG}
                     -DLLD_LINK=${KVDISE_LLD_LINK} -DLLVM_DLLTOOL=${KVDISE_LLVM_DLLTOOL}
                     -DMAKE=${KVDISE_MAKE} -DWINE=${KVDISE_WINE}
                     -DWINEPREFIX=${KVDISE_BRIDGE_TOOL_PREFIX} -DRIG=$<TARGET_FILE:kvdise_bridge_rig>
                     "-DEXPECTED=${KVDISE_PACKAGE_EXPECTED}"
                     -P ${CMAKE_SOURCE_DIR}/tests/windows/sdk/check_package.cmake)
    set_tests_properties(sdk_package PROPERTIES FIXTURES_REQUIRED bridge_tool TIMEOUT 300
                                                RESOURCE_LOCK bridge_tool_devices)
  endif()
endif()
