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
target_link_libraries(kvdise_win32_objects PUBLIC kvdise_core_objects setupapi advapi32)

# The module-definition file, from every subsystem's export list.
file(GLOB KVDISE_EXPORT_LISTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/api/*.exports)
set(KVDISE_DEF ${CMAKE_BINARY_DIR}/KvDise.def)
set(KVDISE_EXPORT_NAMES ${CMAKE_BINARY_DIR}/KvDise.exports.txt)
add_custom_command(
  OUTPUT ${KVDISE_DEF} ${KVDISE_EXPORT_NAMES}
  COMMAND ${CMAKE_COMMAND} -DDEF=${KVDISE_DEF} -DLIST=${KVDISE_EXPORT_NAMES}
          "-DEXPORTS=${KVDISE_EXPORT_LISTS}" -P ${CMAKE_SOURCE_DIR}/cmake/make_def.cmake
  DEPENDS ${KVDISE_EXPORT_LISTS} ${CMAKE_SOURCE_DIR}/cmake/make_def.cmake
  COMMENT "Generating KvDise.def"
  VERBATIM)
add_custom_target(kvdise_def DEPENDS ${KVDISE_DEF} ${KVDISE_EXPORT_NAMES})

add_library(kvdise SHARED ${CMAKE_SOURCE_DIR}/src/api/entry_win32.cpp ${KVDISE_DEF}
                          $<TARGET_OBJECTS:kvdise_core_objects>
                          $<TARGET_OBJECTS:kvdise_win32_objects>)
add_dependencies(kvdise kvdise_def)
target_link_libraries(kvdise PRIVATE kvdise_win32_objects)
target_include_directories(kvdise PUBLIC ${CMAKE_SOURCE_DIR}/include)
# No fuzzy matching of stdcall names: an export whose byte count differs from
# the function's real argument bytes stays unresolved and fails the link.
target_link_options(kvdise PRIVATE -Wl,--disable-stdcall-fixup -Wl,--no-undefined)
set_target_properties(kvdise PROPERTIES OUTPUT_NAME KvDise PREFIX "" LINK_DEPENDS ${KVDISE_DEF})

if(KVDISE_BUILD_TESTS)
  include(${CMAKE_SOURCE_DIR}/cmake/windows_tests.cmake)
endif()
