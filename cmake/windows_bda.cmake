# The Windows build's DirectShow side: the filter framework and the library's
# own two filters (src/platform/win32/filters/), linked into KvDise.dll.
# strmiids and uuid are static libraries of identifiers; the DLL imports only
# ole32 and oleaut32 for them.
file(GLOB KVDISE_WIN32_FILTER_SOURCES CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/src/platform/win32/filters/*.cpp)
add_library(kvdise_win32_filters OBJECT ${KVDISE_WIN32_FILTER_SOURCES})
target_include_directories(kvdise_win32_filters PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(kvdise_win32_filters PUBLIC ole32 oleaut32 strmiids uuid)
target_link_libraries(kvdise_win32_objects PUBLIC kvdise_win32_filters)
