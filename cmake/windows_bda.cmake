# The Windows build's DirectShow side: the filter framework and the library's
# own two filters (src/platform/win32/filters/), part of the real platform.
# strmiids and uuid are static libraries of identifiers; the DLL imports only
# ole32 and oleaut32 for them.
file(GLOB KVDISE_WIN32_FILTER_SOURCES CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/src/platform/win32/filters/*.cpp)
target_sources(kvdise_win32_objects PRIVATE ${KVDISE_WIN32_FILTER_SOURCES})
target_link_libraries(kvdise_win32_objects PUBLIC ole32 oleaut32 strmiids uuid)
