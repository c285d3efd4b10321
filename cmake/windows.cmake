# The Windows build: KvDise.dll for i686 on the real Win32 platform, and the
# test programs that run under wine. Included by the top-level CMakeLists.txt
# when cross-compiling with cmake/mingw-i686.cmake.

if(NOT CMAKE_SIZEOF_VOID_P EQUAL 4)
  message(FATAL_ERROR "KvDise.dll is a 32-bit library: use cmake/mingw-i686.cmake")
endif()

# Programs and the DLL side by side, so that every test program finds KvDise.dll.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0501)
# A host application has no compiler runtime: libgcc, libstdc++ and winpthread
# go into the DLL, and it imports only Windows system DLLs.
add_link_options(-static -static-libgcc -static-libstdc++)

# The real platform.
file(GLOB KVDISE_WIN32_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/win32/*.cpp)
add_library(kvdise_win32_objects OBJECT ${KVDISE_WIN32_SOURCES})
target_link_libraries(kvdise_win32_objects PUBLIC kvdise_core_objects setupapi advapi32 winmm)
include(${CMAKE_SOURCE_DIR}/cmake/windows_bda.cmake)

# The module-definition file, from every subsystem's export list.
file(GLOB KVDISE_EXPORT_LISTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/api/*.exports)
set(KVDISE_DEF ${CMAKE_BINARY_DIR}/KvDise.def)
set(KVDISE_IMPORT_DEF ${CMAKE_BINARY_DIR}/KvDise.imports.def)
set(KVDISE_EXPORT_NAMES ${CMAKE_BINARY_DIR}/KvDise.exports.txt)
# The two halves KvDise.lib is made from (cmake/windows_sdk.cmake).
set(KVDISE_MS_PLAIN_DEF ${CMAKE_BINARY_DIR}/KvDise.lib.plain.def)
set(KVDISE_MS_DECORATED_DEF ${CMAKE_BINARY_DIR}/KvDise.lib.decorated.def)
add_custom_command(
  OUTPUT ${KVDISE_DEF} ${KVDISE_IMPORT_DEF} ${KVDISE_EXPORT_NAMES} ${KVDISE_MS_PLAIN_DEF}
         ${KVDISE_MS_DECORATED_DEF}
  COMMAND ${CMAKE_COMMAND} -DDEF=${KVDISE_DEF} -DIMPORTS=${KVDISE_IMPORT_DEF}
          -DLIST=${KVDISE_EXPORT_NAMES} -DMS_PLAIN=${KVDISE_MS_PLAIN_DEF}
          -DMS_DECORATED=${KVDISE_MS_DECORATED_DEF}
          "-DEXPORTS=${KVDISE_EXPORT_LISTS}" -P ${CMAKE_SOURCE_DIR}/cmake/make_def.cmake
  DEPENDS ${KVDISE_EXPORT_LISTS} ${CMAKE_SOURCE_DIR}/cmake/make_def.cmake
          ${CMAKE_SOURCE_DIR}/cmake/export_lists.cmake
  COMMENT "Generating KvDise.def"
  VERBATIM)
add_custom_target(kvdise_def DEPENDS ${KVDISE_DEF} ${KVDISE_IMPORT_DEF} ${KVDISE_EXPORT_NAMES}
                                    ${KVDISE_MS_PLAIN_DEF} ${KVDISE_MS_DECORATED_DEF})

add_library(kvdise SHARED ${CMAKE_SOURCE_DIR}/src/api/entry_win32.cpp ${KVDISE_DEF}
                          $<TARGET_OBJECTS:kvdise_core_objects>
                          $<TARGET_OBJECTS:kvdise_win32_objects>)
add_dependencies(kvdise kvdise_def)
target_link_libraries(kvdise PRIVATE kvdise_win32_objects)
target_include_directories(kvdise PUBLIC ${CMAKE_SOURCE_DIR}/include)
# No fuzzy matching of stdcall names: an export whose byte count differs from
# the function's real argument bytes stays unresolved and fails the link.
target_link_options(kvdise PRIVATE -Wl,--disable-stdcall-fixup -Wl,--no-undefined)
# The linker's own import library would name the imports after the exported
# names; hosts get the one made from KvDise.imports.def instead.
set_target_properties(kvdise PROPERTIES OUTPUT_NAME KvDise PREFIX "" LINK_DEPENDS ${KVDISE_DEF}
                                        ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/linker)

set(KVDISE_IMPORT_LIBRARY ${CMAKE_BINARY_DIR}/libKvDise.dll.a)
add_custom_command(
  OUTPUT ${KVDISE_IMPORT_LIBRARY}
  COMMAND ${CMAKE_DLLTOOL} -d ${KVDISE_IMPORT_DEF} -D KvDise.dll -l ${KVDISE_IMPORT_LIBRARY}
  DEPENDS ${KVDISE_IMPORT_DEF}
  COMMENT "Generating the import library of KvDise.dll"
  VERBATIM)
add_custom_target(kvdise_import_library ALL DEPENDS ${KVDISE_IMPORT_LIBRARY} kvdise)
# What a host application links: the import library, the header and the DLL at run time.
add_library(kvdise_host INTERFACE)
target_link_libraries(kvdise_host INTERFACE ${KVDISE_IMPORT_LIBRARY})
target_include_directories(kvdise_host INTERFACE ${CMAKE_SOURCE_DIR}/include)
add_dependencies(kvdise_host kvdise_import_library)

# kvdise.exe, on the DLL's exports.
if(KVDISE_BUILD_TOOLS)
  include(${CMAKE_SOURCE_DIR}/cmake/windows_tool.cmake)
endif()

if(KVDISE_BUILD_TESTS)
  include(${CMAKE_SOURCE_DIR}/cmake/windows_tests.cmake)
endif()

# The SDK around the DLL: KvDise.lib, version resources, the example host.
include(${CMAKE_SOURCE_DIR}/cmake/windows_sdk.cmake)
