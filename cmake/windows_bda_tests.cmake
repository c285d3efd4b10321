# BDA tests of the Windows build, under wine:
#   fake_bda               test-only COM server: a fake BDA tuner and receiver component
#   kvdise_wine_filters    the library's own filters in wine's filter graph with the fake tuner
# The fake is registered in the build tree's wine prefix before the suites and
# unregistered after them; suites that script the device categories hold a lock.
add_library(fake_bda SHARED ${KVDISE_WINTEST_DIR}/fake_bda/fake_module.cpp
                            ${KVDISE_WINTEST_DIR}/fake_bda/fake_nodes.cpp
                            ${KVDISE_WINTEST_DIR}/fake_bda/fake_state.cpp
                            ${KVDISE_WINTEST_DIR}/fake_bda/fake_tuner.cpp
                            ${KVDISE_WIN32_FILTER_SOURCES})
target_include_directories(fake_bda PRIVATE ${CMAKE_SOURCE_DIR}/src ${KVDISE_WINTEST_DIR}/fake_bda)
target_link_libraries(fake_bda PRIVATE ole32 oleaut32 strmiids uuid advapi32 shlwapi)
# COM finds DllGetClassObject and the test hooks by their plain names.
target_link_options(fake_bda PRIVATE -Wl,--kill-at)
set_target_properties(fake_bda PROPERTIES PREFIX "")

set(KVDISE_WINE_RUN ${CMAKE_COMMAND} -E env ${KVDISE_WINE_ENV} ${KVDISE_WINE})
add_test(NAME fake_bda_register COMMAND ${KVDISE_WINE_RUN} regsvr32 /s Z:$<TARGET_FILE:fake_bda>)
set_tests_properties(fake_bda_register PROPERTIES FIXTURES_SETUP fake_bda FIXTURES_REQUIRED wine
                                                  RESOURCE_LOCK bda_category)
add_test(NAME fake_bda_unregister COMMAND ${KVDISE_WINE_RUN} regsvr32 /u /s Z:$<TARGET_FILE:fake_bda>)
set_tests_properties(fake_bda_unregister PROPERTIES FIXTURES_CLEANUP fake_bda FIXTURES_REQUIRED wine
                                                    RESOURCE_LOCK bda_category)

function(kvdise_wine_bda_test name)
  kvdise_wine_test(${name})
  set_property(TEST ${name} APPEND PROPERTY FIXTURES_REQUIRED fake_bda)
  set_tests_properties(${name} PROPERTIES RESOURCE_LOCK bda_category)
  add_dependencies(${name} fake_bda)
endfunction()

file(GLOB KVDISE_WINE_FILTER_SOURCES CONFIGURE_DEPENDS ${KVDISE_WINTEST_DIR}/filters/*.cpp)
add_executable(kvdise_wine_filters ${KVDISE_WINE_FILTER_SOURCES}
                                   ${KVDISE_WINTEST_DIR}/support/fake_bda_registry.cpp)
target_include_directories(kvdise_wine_filters PRIVATE ${KVDISE_WINTEST_DIR} ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(kvdise_wine_filters PRIVATE kvdise_win32_objects kvdise_sim gtest gtest_main)
kvdise_wine_bda_test(kvdise_wine_filters)
# The DLL suite measures what wine keeps of a filter graph.
target_link_libraries(kvdise_wine_dll PRIVATE ole32 strmiids)

# BDA receivers through the exports on the hybrid platform with the real COM
# BDA operations (the virtual NIC is the scene's).
file(GLOB KVDISE_WINE_BDA_SOURCES CONFIGURE_DEPENDS ${KVDISE_WINTEST_DIR}/bda/*.cpp)
if(KVDISE_WINE_BDA_SOURCES)
  add_executable(kvdise_wine_bda ${KVDISE_WINE_BDA_SOURCES}
                                 ${KVDISE_WINTEST_DIR}/support/fake_bda_registry.cpp
                                 ${KVDISE_WINTEST_DIR}/support/bda_session_checks.cpp)
  target_include_directories(kvdise_wine_bda PRIVATE ${KVDISE_WINTEST_DIR})
  # ntdll: NtQueryObject names the object types of open handles.
  target_link_libraries(kvdise_wine_bda PRIVATE kvdise_wine_support ntdll)
  kvdise_wine_bda_test(kvdise_wine_bda)
endif()
# The DLL suite registers tuners too.
target_sources(kvdise_wine_dll PRIVATE ${KVDISE_WINTEST_DIR}/support/fake_bda_registry.cpp)
set_property(TEST kvdise_wine_dll APPEND PROPERTY FIXTURES_REQUIRED fake_bda)
set_tests_properties(kvdise_wine_dll PROPERTIES RESOURCE_LOCK bda_category)
add_dependencies(kvdise_wine_dll fake_bda)
